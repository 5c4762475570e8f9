# Fails when an executable is linked with a GUI library, read from the link
# line the build system runs, or holds juce::Component code. A static library
# given on the link line brings in only the objects something uses, so the
# symbols alone could miss a GUI library that happens to go unused today.
#   cmake -DBINARY=<executable> -DTARGET=<target name>
#         -DLINK_RULES=<link.txt of a Makefile build, or build.ninja>
#         -DEXPECTED=<a library file the link line must name>
#         -DFORBIDDEN=<library files it must not name, |-separated>
#         -DNM=<nm> -P CheckNoGuiLink.cmake

foreach(variable BINARY TARGET LINK_RULES EXPECTED FORBIDDEN NM)
    if(NOT DEFINED ${variable} OR "${${variable}}" STREQUAL "")
        message(FATAL_ERROR "CheckNoGuiLink.cmake needs -D${variable}=...")
    endif()
endforeach()

if(NOT EXISTS "${LINK_RULES}")
    message(FATAL_ERROR "no link rules at ${LINK_RULES}")
endif()

file(READ "${LINK_RULES}" rules)

if(LINK_RULES MATCHES "\\.ninja$")
    # build <binary>: CXX_EXECUTABLE_LINKER__<target>_<config> ...
    #   LINK_LIBRARIES = ...
    string(FIND "${rules}" "CXX_EXECUTABLE_LINKER__${TARGET}_" start)
    if(start EQUAL -1)
        message(FATAL_ERROR "no link rule for ${TARGET} in ${LINK_RULES}")
    endif()
    string(SUBSTRING "${rules}" ${start} -1 rules)
    string(FIND "${rules}" "\nbuild " end)
    string(SUBSTRING "${rules}" 0 ${end} rules)
    if(NOT rules MATCHES "\n +LINK_LIBRARIES = ([^\n]*)")
        message(FATAL_ERROR "no LINK_LIBRARIES for ${TARGET} in ${LINK_RULES}")
    endif()
    set(linkLine "${CMAKE_MATCH_1}")
else()
    set(linkLine "${rules}")
endif()

string(STRIP "${linkLine}" linkLine)
message(STATUS "${TARGET} links: ${linkLine}")

# The line must be the one that links our layers, or nothing was checked.
string(FIND "${linkLine}" "${EXPECTED}" found)
if(found EQUAL -1)
    message(FATAL_ERROR "the link line of ${TARGET} does not name ${EXPECTED}: not the line expected")
endif()

string(REPLACE "|" ";" FORBIDDEN "${FORBIDDEN}")
set(problems)
foreach(library IN LISTS FORBIDDEN ITEMS juce_gui_basics juce_gui_extra)
    string(FIND "${linkLine}" "${library}" found)
    if(NOT found EQUAL -1)
        list(APPEND problems "the link line names ${library}")
    endif()
endforeach()

execute_process(COMMAND "${NM}" -C "${BINARY}"
    OUTPUT_VARIABLE symbols ERROR_VARIABLE nmErrors RESULT_VARIABLE nmResult)
if(NOT nmResult EQUAL 0)
    message(FATAL_ERROR "${NM} -C ${BINARY} failed: ${nmErrors}")
endif()
string(FIND "${symbols}" "juce::String::" found)
if(found EQUAL -1)
    message(FATAL_ERROR "${NM} shows no juce::String symbols in ${BINARY}: not the binary expected")
endif()
string(FIND "${symbols}" "juce::Component::" found)
if(NOT found EQUAL -1)
    list(APPEND problems "${BINARY} holds juce::Component code")
endif()

if(problems)
    list(JOIN problems "\n  " lines)
    message(FATAL_ERROR "${TARGET} reaches the GUI:\n  ${lines}")
endif()

message(STATUS "${TARGET} links no GUI module")
