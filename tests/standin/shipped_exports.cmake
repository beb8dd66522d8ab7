# The installed stand-in exports none of the test hooks that standin/hooks/ declares, while
# the test build exports every one of them (so that a hook this check cannot see fails too).
#     cmake -DNM=nm -DSHIPPED=... -DTEST_BUILD=... -DHOOK_HEADERS=a.hpp;b.hpp -P shipped_exports.cmake
# On Windows -DOBJDUMP=x86_64-w64-mingw32-objdump instead of -DNM.
set(hooks "")
foreach(header IN LISTS HOOK_HEADERS)
    file(STRINGS ${header} lines REGEX "^[A-Za-z].* ([A-Za-z_0-9]+)\\(.*\\);$")
    foreach(line IN LISTS lines)
        string(REGEX MATCH " \\**&?([A-Za-z_0-9]+)\\(" found "${line}")
        list(APPEND hooks ${CMAKE_MATCH_1})
    endforeach()
endforeach()
list(REMOVE_DUPLICATES hooks)
list(LENGTH hooks count)
if(count LESS 10)
    message(FATAL_ERROR "found only ${count} hooks in ${HOOK_HEADERS}")
endif()

# The names a library exports, demangled, one a line after a space: nm's dynamic symbols, or
# the export table of a Windows DLL as objdump prints it.
function(exported_names library out)
    if(OBJDUMP)
        execute_process(COMMAND ${OBJDUMP} -p ${library} COMMAND c++filt
                        OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
        string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table.*" symbols "${symbols}")
    else()
        execute_process(COMMAND ${NM} -D -C --defined-only ${library} OUTPUT_VARIABLE symbols
                        RESULT_VARIABLE failed)
    endif()
    if(failed OR symbols STREQUAL "")
        message(FATAL_ERROR "could not read the exports of ${library}")
    endif()
    set(${out} "${symbols}" PARENT_SCOPE)
endfunction()
exported_names(${SHIPPED} shipped)
exported_names(${TEST_BUILD} test_build)

set(faults "")
foreach(hook IN LISTS hooks)
    string(FIND "${test_build}" "standin::${hook}(" in_test_build)
    if(in_test_build EQUAL -1)
        list(APPEND faults "the test build does not export standin::${hook}")
    endif()
    string(FIND "${shipped}" "standin::${hook}(" in_shipped)
    if(NOT in_shipped EQUAL -1)
        list(APPEND faults "the installed stand-in exports standin::${hook}")
    endif()
endforeach()
# Beyond the hooks: the installed stand-in exports its Windows and Visual Basic services (plain C
# names) and the program driver, and nothing else of its own (vbhost::, morvane::, the rest of
# standin::).
string(REPLACE "\n" ";" shipped_lines "${shipped}")
foreach(line IN LISTS shipped_lines)
    if(line MATCHES " (vbhost|morvane)::" OR
       (line MATCHES " standin::" AND NOT line MATCHES
        " standin::(VbProgram::|describe\\(|createBasicString\\(|basicStringBytes\\(|destroyBasicString\\()"))
        string(STRIP "${line}" symbol)
        list(APPEND faults "the installed stand-in exports ${symbol}, which is its own")
    endif()
endforeach()
if(faults)
    list(JOIN faults "\n" text)
    message(FATAL_ERROR "${text}")
endif()
message(STATUS "${count} test hooks, none of them in ${SHIPPED}, nor anything of its own")
