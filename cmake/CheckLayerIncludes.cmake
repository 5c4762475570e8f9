# Fails, naming each one, on an include from a folder of ROOT/src to a folder
# it may not use, and on a GUI module included below the user interface.
# What each folder may include (besides itself), the same order as the
# libraries in the top-level CMakeLists.txt:
#   core       -
#   pictures   core
#   rig        -
#   formats    rig pictures core
#   session    formats and below
#   cli        formats and below
#   workspace  session and below
#   editor     workspace and below
#   app        editor and below
#   cmake -DROOT=<source dir> -P CheckLayerIncludes.cmake

cmake_policy(SET CMP0057 NEW)

get_filename_component(ROOT "${ROOT}" ABSOLUTE)
if(NOT IS_DIRECTORY "${ROOT}/src")
    message(FATAL_ERROR "no src folder under ROOT='${ROOT}'")
endif()

set(uses_core)
set(uses_pictures core)
set(uses_rig)
set(uses_formats rig pictures core)
set(uses_session formats rig pictures core)
set(uses_cli formats rig pictures core)
set(uses_workspace session formats rig pictures core)
set(uses_editor workspace session formats rig pictures core)
set(uses_app editor workspace session formats rig pictures core)
set(folders core pictures rig formats session cli workspace editor app)
set(guiFolders workspace editor app)

file(GLOB_RECURSE sources RELATIVE "${ROOT}" "${ROOT}/src/*.h" "${ROOT}/src/*.cpp")
list(SORT sources)

if(NOT sources)
    message(FATAL_ERROR "no sources found under ${ROOT}/src")
endif()

set(problems)

foreach(source IN LISTS sources)
    if(NOT source MATCHES "^src/([^/]+)/")
        # A file directly in src/: it belongs to no folder.
        list(APPEND problems "${source}: outside every layer folder")
        continue()
    endif()
    set(ownFolder "${CMAKE_MATCH_1}")
    if(NOT ownFolder IN_LIST folders)
        list(APPEND problems "${source}: src/${ownFolder} is not one of the layers (${folders})")
        continue()
    endif()

    file(STRINGS "${ROOT}/${source}" includeLines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")

    foreach(line IN LISTS includeLines)
        if(NOT line MATCHES "#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
            continue()
        endif()
        set(included "${CMAKE_MATCH_1}")

        if(included MATCHES "^([^/]+)/")
            set(includedFolder "${CMAKE_MATCH_1}")
            if(includedFolder IN_LIST folders AND NOT includedFolder STREQUAL ownFolder
                AND NOT includedFolder IN_LIST uses_${ownFolder})
                list(APPEND problems "${source}: ${ownFolder} includes ${included} (${ownFolder} may not use ${includedFolder})")
            endif()
        endif()

        if(NOT ownFolder IN_LIST guiFolders AND included MATCHES "^juce_(gui_basics|gui_extra|opengl)/")
            list(APPEND problems "${source}: ${ownFolder} includes ${included} (no GUI module below the user interface)")
        endif()
    endforeach()
endforeach()

if(problems)
    list(LENGTH problems count)
    list(JOIN problems "\n  " lines)
    message(FATAL_ERROR "${count} include(s) against the layers:\n  ${lines}")
endif()

list(LENGTH sources count)
message(STATUS "${count} files checked, every include points downwards")
