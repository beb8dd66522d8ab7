# One include root per folder of code: a folder of the build tree that holds a single link,
# named as the folder, to the folder itself. A target exposes only its own folder's root, so
# "engine/modes.hpp" is found by the engine and by whatever links it, and an include of a folder
# that a target does not link (one that runs back up the layers) does not compile.
set(MORVANE_INCLUDE_ROOTS "")
file(GLOB morvane_library_folders LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/vbx/*)
foreach(folder IN LISTS morvane_library_folders ITEMS ${PROJECT_SOURCE_DIR}/secret
        ${PROJECT_SOURCE_DIR}/os ${PROJECT_SOURCE_DIR}/standin ${PROJECT_SOURCE_DIR}/libmorvane
        ${PROJECT_SOURCE_DIR}/cli)
    if(IS_DIRECTORY ${folder})
        get_filename_component(name ${folder} NAME)
        set(root ${PROJECT_BINARY_DIR}/include_roots/${name})
        file(MAKE_DIRECTORY ${root})
        # A build tree made before a folder moved keeps a link to where it was.
        if(IS_SYMLINK ${root}/${name})
            file(READ_SYMLINK ${root}/${name} linked)
            if(NOT linked STREQUAL folder)
                file(REMOVE ${root}/${name})
            endif()
        endif()
        if(NOT IS_SYMLINK ${root}/${name})
            file(CREATE_LINK ${folder} ${root}/${name} SYMBOLIC)
        endif()
        list(APPEND MORVANE_INCLUDE_ROOTS ${root})
    endif()
endforeach()

# morvane_include_root(target folder): `target` and what links it see the headers of `folder`.
function(morvane_include_root target folder)
    get_filename_component(name ${folder} NAME)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        set(scope INTERFACE)
    else()
        set(scope PUBLIC)
    endif()
    target_include_directories(${target} ${scope}
        $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include_roots/${name}>)
endfunction()
