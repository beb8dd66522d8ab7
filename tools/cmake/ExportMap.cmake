# The names and ordinals of the EXPORTS section of a module definition, as a list of
# "NAME@ORDINAL" in `out_var`.
function(morvane_module_exports def_file out_var)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${def_file})
    file(STRINGS ${def_file} lines)
    set(in_exports FALSE)
    set(names "")
    foreach(line IN LISTS lines)
        string(STRIP "${line}" line)
        if(line MATCHES "^;" OR line STREQUAL "")
            continue()
        endif()
        if(line MATCHES "^EXPORTS")
            set(in_exports TRUE)
        elseif(line MATCHES "^[A-Z]+( |$)" AND NOT line MATCHES "@")
            set(in_exports FALSE)
        elseif(in_exports AND line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)[ \t]+@([0-9]+)")
            list(APPEND names "${CMAKE_MATCH_1}@${CMAKE_MATCH_2}")
        endif()
    endforeach()
    if(names STREQUAL "")
        message(FATAL_ERROR "${def_file} names no exports")
    endif()
    set(${out_var} ${names} PARENT_SCOPE)
endfunction()

# Turns the EXPORTS section of a module definition into a linker version script, so that the
# shared library's dynamic symbol table holds exactly the module's exports and nothing else.
function(morvane_export_map def_file map_file)
    morvane_module_exports(${def_file} exports)
    set(names "")
    foreach(export IN LISTS exports)
        string(REGEX REPLACE "@.*" "" name "${export}")
        string(APPEND names "        ${name};\n")
    endforeach()
    file(CONFIGURE OUTPUT ${map_file} CONTENT "{\n    global:\n${names}    local: *;\n};\n")
endfunction()

# The same exports as a module definition for the PE linker: the library's file name, then
# each name with its ordinal, and nothing else in the export table.
function(morvane_export_def def_file pe_def_file library_name)
    morvane_module_exports(${def_file} exports)
    set(lines "")
    foreach(export IN LISTS exports)
        string(REPLACE "@" " @" line "${export}")
        string(APPEND lines "    ${line}\n")
    endforeach()
    file(CONFIGURE OUTPUT ${pe_def_file}
         CONTENT "LIBRARY \"${library_name}\"\nEXPORTS\n${lines}")
endfunction()

# The HEAPSIZE of a module definition, into `variable`: the size is written there only.
function(morvane_heap_size def_file variable)
    file(STRINGS ${def_file} lines REGEX "^HEAPSIZE[ \t]+[0-9]+")
    if(NOT lines MATCHES "^HEAPSIZE[ \t]+([0-9]+)")
        message(FATAL_ERROR "${def_file} states no HEAPSIZE")
    endif()
    set(${variable} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()
