# morvane_layer(name source... [LINKS layer...]): one layer of the library, a static library of
# hidden symbols that links only the layers named, which must lie below it.
function(morvane_layer name)
    cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
    add_library(${name} STATIC ${ARG_UNPARSED_ARGUMENTS})
    set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden
                                             VISIBILITY_INLINES_HIDDEN ON)
    morvane_include_root(${name} ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LINKS})
    # The export mark exports while the library is built, and imports everywhere else.
    # Whatever links a layer has the library's code inside itself: the export mark must not
    # make it import those names from a DLL.
    target_compile_definitions(${name} PUBLIC MORVANE_BUILDING_LIBRARY)
endfunction()
