# JUCE's modules compiled once into one static library that every target of
# ours links, with their include paths and definitions passed on as SYSTEM
# so that JUCE's own headers do not trip our warning flags.
add_library(kinemorphica_juce STATIC)

target_link_libraries(kinemorphica_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
        juce::juce_gui_basics
    PUBLIC
        PNG::PNG JPEG::JPEG ZLIB::ZLIB)

target_compile_definitions(kinemorphica_juce
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_STANDALONE_APPLICATION=1
        JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_APPLICATION_NAME_STRING="Kinemorphica"
        JUCE_APPLICATION_VERSION_STRING="1.0.0"
    INTERFACE
        $<TARGET_PROPERTY:kinemorphica_juce,COMPILE_DEFINITIONS>)

target_include_directories(kinemorphica_juce SYSTEM INTERFACE
    $<TARGET_PROPERTY:kinemorphica_juce,INCLUDE_DIRECTORIES>)

set_target_properties(kinemorphica_juce PROPERTIES POSITION_INDEPENDENT_CODE ON)
