# On Windows the stand-in's services are known to the object files as "standin_<name>" (see
# STANDIN_LINK_NAME in standin/win_types.hpp), so that they never meet the real system's
# functions of the same names. This gives the stand-in's DLL the plain names in its export table
# and the programs an import library that binds "standin_<name>" to the export "<name>".
# With export_all, every other function of the stand-in's own is exported too (for the tests'
# hooks); without it, only what STANDIN_API marks besides the services.
function(morvane_standin_names target export_all)
    file(GLOB headers ${PROJECT_SOURCE_DIR}/standin/*.hpp)
    set(names "")
    foreach(header IN LISTS headers)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
        file(STRINGS ${header} lines REGEX "STANDIN_LINK_NAME\\([A-Za-z_0-9]+\\);")
        foreach(line IN LISTS lines)
            string(REGEX MATCH "STANDIN_LINK_NAME\\(([A-Za-z_0-9]+)\\);" found "${line}")
            list(APPEND names ${CMAKE_MATCH_1})
        endforeach()
    endforeach()
    list(SORT names)
    if(names STREQUAL "")
        message(FATAL_ERROR "no stand-in service names found in standin/")
    endif()

    set(dll morvane_standin.dll)
    set(exports "")
    set(imports "")
    set(hidden "")
    foreach(name IN LISTS names)
        string(APPEND exports "    ${name} = standin_${name}\n")
        string(APPEND imports "    standin_${name} == ${name}\n")
        list(APPEND hidden standin_${name})
    endforeach()
    set(export_def ${CMAKE_CURRENT_BINARY_DIR}/${target}_exports.def)
    set(import_def ${CMAKE_CURRENT_BINARY_DIR}/${target}_imports.def)
    file(CONFIGURE OUTPUT ${export_def} CONTENT "LIBRARY \"${dll}\"\nEXPORTS\n${exports}")
    file(CONFIGURE OUTPUT ${import_def} CONTENT "LIBRARY \"${dll}\"\nEXPORTS\n${imports}")

    # The DLL: the services under their plain names; for the tests, every other symbol of its
    # own, as without a module definition, but neither the "standin_" names nor anything of the
    # statically linked runtime.
    target_sources(${target} PRIVATE ${export_def})
    if(export_all)
        list(JOIN hidden "," hidden_list)
        target_link_options(${target} PRIVATE "-Wl,--export-all-symbols" "-Wl,--exclude-libs,ALL"
                            "SHELL:-Xlinker --exclude-symbols -Xlinker ${hidden_list}")
    endif()

    # The import library for the services, which every program linking the stand-in gets.
    set(import_library ${CMAKE_CURRENT_BINARY_DIR}/lib${target}_services.a)
    add_custom_command(
        OUTPUT ${import_library}
        COMMAND ${CMAKE_DLLTOOL} --input-def ${import_def} --dllname ${dll}
                --output-lib ${import_library}
        DEPENDS ${import_def}
        COMMENT "Making the import library of the stand-in's services"
        VERBATIM)
    add_custom_target(${target}_services DEPENDS ${import_library})
    add_dependencies(${target} ${target}_services)
    target_link_libraries(${target} INTERFACE ${import_library})
endfunction()
