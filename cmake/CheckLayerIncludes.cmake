# Fails, naming each one, on an include that points from a lower layer of
# ROOT/src to a higher one, and on a GUI module included below the user
# interface. The layers, lowest first:
#   rig < files < workspace < editor < app
# tools/ sits on the file layer: it may include files/ and rig/ only.
#   cmake -DROOT=<source dir> -P CheckLayerIncludes.cmake

get_filename_component(ROOT "${ROOT}" ABSOLUTE)
if(NOT IS_DIRECTORY "${ROOT}/src")
    message(FATAL_ERROR "no src folder under ROOT='${ROOT}'")
endif()

set(layers rig files workspace editor app)
list(FIND layers workspace lowestGuiLayer)
list(FIND layers files toolsLayer)

file(GLOB_RECURSE sources RELATIVE "${ROOT}"
    "${ROOT}/src/*.h" "${ROOT}/src/*.cpp" "${ROOT}/tools/*.h" "${ROOT}/tools/*.cpp")
list(SORT sources)

if(NOT sources)
    message(FATAL_ERROR "no sources found under ${ROOT}/src and ${ROOT}/tools")
endif()

set(problems)

foreach(source IN LISTS sources)
    if(source MATCHES "^src/([^/]+)/")
        set(ownFolder "${CMAKE_MATCH_1}")
        list(FIND layers "${ownFolder}" ownLayer)
        if(ownLayer EQUAL -1)
            list(APPEND problems "${source}: src/${ownFolder} is not one of the layers (${layers})")
            continue()
        endif()
    elseif(source MATCHES "^tools/")
        set(ownFolder tools)
        set(ownLayer ${toolsLayer})
    else()
        # A file directly in src/: it belongs to no layer.
        list(APPEND problems "${source}: outside every layer folder")
        continue()
    endif()

    file(STRINGS "${ROOT}/${source}" includeLines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")

    foreach(line IN LISTS includeLines)
        if(NOT line MATCHES "#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
            continue()
        endif()
        set(included "${CMAKE_MATCH_1}")

        if(included MATCHES "^([^/]+)/")
            list(FIND layers "${CMAKE_MATCH_1}" includedLayer)
            if(includedLayer GREATER ownLayer)
                list(APPEND problems "${source}: ${ownFolder} includes ${included} (${CMAKE_MATCH_1} is a higher layer)")
            endif()
        endif()

        if(ownLayer LESS lowestGuiLayer AND included MATCHES "^juce_(gui_basics|gui_extra|opengl)/")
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
