# Run as a script (cmake -DEXPORTS=... -DIMPORTS=... -P): turns the module definition the linker
# wrote for a 32-bit DLL linked with --kill-at ("name = name@8 @3") into one that dlltool makes
# the import library from ("name@8"): programs call name@8, the DLL exports plain name.
file(STRINGS ${EXPORTS} lines)
set(content "EXPORTS\n")
foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]+[A-Za-z_][A-Za-z0-9_]* = ([A-Za-z_][A-Za-z0-9_]*@[0-9]+)")
        string(APPEND content "    ${CMAKE_MATCH_1}\n")
    endif()
endforeach()
file(WRITE ${IMPORTS} "${content}")
