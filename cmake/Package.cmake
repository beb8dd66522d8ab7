# `cpack -G DEB` from a build folder: one Debian package of everything `cmake --install` puts
# in place, under /usr, its library dependencies found by dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME morvane)
set(CPACK_PACKAGE_VENDOR "Morvane")
set(CPACK_PACKAGE_CONTACT "Morvane maintainers <morvane@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "DES files and a C library compatible with the Tarnwell control of Visual Basic")
set(CPACK_PACKAGE_DESCRIPTION
    "Reads and writes data exactly as Visual Basic programs using the MORVANE.VBX Tarnwell\
 control did, through a rebuild of the control on a stand-in for Windows 3.1 and the Visual\
 Basic host. Single DES is broken: use it only for existing data.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_GENERATOR DEB)
include(CPack)
