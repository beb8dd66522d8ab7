# What `cmake --install` puts where. Everything finds what it needs relative to itself, so the
# installed tree works wherever it is moved:
#   bin/morvane                      the tool
#   lib/libmorvane.so*               the C interface for programs
#   lib/morvane/                     morvane.vbx, the host stand-in and the help file
#   include/morvane/                 the public headers
#   lib/pkgconfig/morvane.pc, lib/cmake/Morvane/   for building against the C interface
#   share/man/man1/morvane.1, share/bash-completion/completions/morvane
#   lib/python3/dist-packages/morvane/   the Python package (bindings/python, component python)
#   lib/sqlite3/morvane_sqlite.so    the SQLite extension (bindings/sqlite, component sqlite)
# Outside Windows each file belongs to a component, one for each Debian package that
# tools/build-packages.sh makes (`cmake --install --component NAME` installs one alone):
#   library      libmorvane1      the C interface, morvane.vbx, the stand-in, the help file
#   development  libmorvane-dev   the headers, the .so link, pkg-config and CMake files
#   tool         morvane          the tool, its manual page and completion
#   python       python3-morvane  the Python package, when the build has one
#   sqlite       libsqlite3-mod-morvane  the SQLite extension, when the build has one
include(CMakePackageConfigHelpers)

if(WIN32)
    # On Windows everything goes into one folder, as Windows programs are handed on: the
    # programs find their DLLs beside themselves, the C interface finds morvane.vbx there.
    #   morvane.exe, morvane.dll, libmorvane.dll.a, morvane.vbx, morvane_standin.dll,
    #   morvane.hlp, include/morvane/, bindings/ (the VBA declarations, the C# classes),
    #   examples/ (VBA, C#, C), python/morvane/ (the Python package)
    install(TARGETS morvane RUNTIME DESTINATION .)
    install(TARGETS libmorvane RUNTIME DESTINATION . ARCHIVE DESTINATION .)
    install(FILES $<TARGET_FILE:morvane_vbx> $<TARGET_FILE:morvane_standin_shipped>
                  ${MORVANE_LIBRARY_DIR}/morvane.hlp
            DESTINATION .)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/morvane DESTINATION include
            FILES_MATCHING PATTERN "*.h")
    install(FILES ${PROJECT_SOURCE_DIR}/bindings/vba/Morvane.bas
                  ${PROJECT_SOURCE_DIR}/bindings/csharp/Morvane.cs
            DESTINATION bindings)
    install(FILES ${PROJECT_SOURCE_DIR}/examples/windows/README.md
                  ${PROJECT_SOURCE_DIR}/examples/windows/ToOpenssl.bas
                  ${PROJECT_SOURCE_DIR}/examples/windows/ToOpenssl.cs
                  ${PROJECT_SOURCE_DIR}/examples/vb_decrypt.c
            DESTINATION examples)
    return()
endif()

set(MORVANE_INSTALL_PRIVATE_DIR ${CMAKE_INSTALL_LIBDIR}/morvane)
set(MORVANE_INSTALL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Morvane)

# The tool looks for morvane.vbx there.
set_property(SOURCE ${PROJECT_SOURCE_DIR}/cli/library_path.cpp TARGET_DIRECTORY morvane_cli_base
    APPEND PROPERTY COMPILE_DEFINITIONS MORVANE_INSTALL_PRIVATE_DIR="${MORVANE_INSTALL_PRIVATE_DIR}")

# Each module's search path for the modules it needs, from where it is installed.
set_target_properties(morvane PROPERTIES
    INSTALL_RPATH "$ORIGIN/../${MORVANE_INSTALL_PRIVATE_DIR};$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
set_target_properties(libmorvane PROPERTIES INSTALL_RPATH "$ORIGIN/morvane")
set_target_properties(morvane_vbx morvane_standin_shipped PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS morvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
install(TARGETS morvane_vbx LIBRARY DESTINATION ${MORVANE_INSTALL_PRIVATE_DIR} COMPONENT library)
# The stand-in's build without the test hooks. Programs do not link it themselves: the linker
# and the loader find it beside morvane.vbx through the C interface's search path.
install(TARGETS morvane_standin_shipped
    LIBRARY DESTINATION ${MORVANE_INSTALL_PRIVATE_DIR} COMPONENT library)
install(FILES ${PROJECT_BINARY_DIR}/morvane.hlp DESTINATION ${MORVANE_INSTALL_PRIVATE_DIR}
    COMPONENT library)

install(TARGETS libmorvane EXPORT MorvaneTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/morvane
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development FILES_MATCHING PATTERN "*.h")

install(EXPORT MorvaneTargets NAMESPACE Morvane:: DESTINATION ${MORVANE_INSTALL_CMAKE_DIR}
    COMPONENT development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/tools/cmake/MorvaneConfig.cmake.in
    ${PROJECT_BINARY_DIR}/MorvaneConfig.cmake INSTALL_DESTINATION ${MORVANE_INSTALL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/MorvaneConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/MorvaneConfig.cmake
              ${PROJECT_BINARY_DIR}/MorvaneConfigVersion.cmake
        DESTINATION ${MORVANE_INSTALL_CMAKE_DIR} COMPONENT development)

configure_file(${PROJECT_SOURCE_DIR}/tools/cmake/morvane.pc.in ${PROJECT_BINARY_DIR}/morvane.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/morvane.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    COMPONENT development)

install(FILES ${PROJECT_SOURCE_DIR}/cli/morvane.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT tool)
install(FILES ${PROJECT_SOURCE_DIR}/cli/completion/morvane.bash
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME morvane
    COMPONENT tool)
