# JUCE's modules compiled once into two static libraries, with their include
# paths and definitions passed on as SYSTEM so that JUCE's own headers do not
# trip our warning flags:
#   kinemorphica_juce      juce_core, juce_events, juce_data_structures and
#                          juce_graphics: what the rig and the file layer use
#   kinemorphica_juce_gui  juce_gui_basics on top of it, for the user interface
# The split lets the linker keep the GUI out of the command-line tool and the
# headless tests.
add_library(kinemorphica_juce STATIC)

target_link_libraries(kinemorphica_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_graphics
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
        JUCE_APPLICATION_VERSION_STRING="${PROJECT_VERSION}"
    INTERFACE
        $<TARGET_PROPERTY:kinemorphica_juce,COMPILE_DEFINITIONS>)

target_include_directories(kinemorphica_juce SYSTEM INTERFACE
    $<TARGET_PROPERTY:kinemorphica_juce,INCLUDE_DIRECTORIES>)

set_target_properties(kinemorphica_juce PROPERTIES POSITION_INDEPENDENT_CODE ON)

# JUCE's module targets are interface libraries that hand their sources to
# whoever links them, with their dependencies' sources too: linking
# juce::juce_gui_basics here would compile juce_core and the rest a second
# time. So this library takes juce_gui_basics' own sources and usage
# requirements only and gets the modules below it from kinemorphica_juce.
add_library(kinemorphica_juce_gui STATIC)

get_target_property(kinemorphica_gui_module_sources juce::juce_gui_basics INTERFACE_SOURCES)
get_target_property(kinemorphica_gui_module_definitions juce::juce_gui_basics INTERFACE_COMPILE_DEFINITIONS)
target_sources(kinemorphica_juce_gui PRIVATE ${kinemorphica_gui_module_sources})

target_link_libraries(kinemorphica_juce_gui PUBLIC kinemorphica_juce)

target_compile_definitions(kinemorphica_juce_gui PUBLIC ${kinemorphica_gui_module_definitions})

set_target_properties(kinemorphica_juce_gui PROPERTIES POSITION_INDEPENDENT_CODE ON)
