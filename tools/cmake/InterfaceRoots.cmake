# Given to a configure as CMAKE_PROJECT_INCLUDE by tools/check-layers.sh: once every target is
# made, writes for each headers-only target its folder and the include folders it gives to what
# links it (interface-roots/<target>.txt in the build folder), which no compile line shows.
if(NOT MORVANE_INTERFACE_ROOTS_DEFERRED)
    set(MORVANE_INTERFACE_ROOTS_DEFERRED ON)
    function(morvane_write_interface_roots directory)
        get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            get_target_property(type ${target} TYPE)
            get_target_property(imported ${target} IMPORTED)
            if(type STREQUAL "INTERFACE_LIBRARY" AND NOT imported)
                get_target_property(folder ${target} SOURCE_DIR)
                file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/interface-roots/${target}.txt CONTENT
                     "${folder}\n$<JOIN:$<TARGET_PROPERTY:${target},INTERFACE_INCLUDE_DIRECTORIES>,\n>\n")
            endif()
        endforeach()
        get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
        foreach(subdirectory IN LISTS subdirectories)
            morvane_write_interface_roots(${subdirectory})
        endforeach()
    endfunction()
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL morvane_write_interface_roots
                   ${CMAKE_SOURCE_DIR})
endif()
