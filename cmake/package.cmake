# `make package`: the kit as a Debian package (build/qevos_VERSION_ARCH.deb), made by
# CPack from the kit's install rules under /usr. It needs the 32-bit compiler support
# its drivers run, besides the libraries qevos links.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qevos)
set(CPACK_PACKAGE_VENDOR qevos)
set(CPACK_PACKAGE_CONTACT "qevos developers <qevos@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "runs qevos images on this machine; the kit to build commands for them")
set(CPACK_PACKAGE_DESCRIPTION
    "qevos runs images of the qevos system in a CPU emulator and reads their records.
The kit builds commands for it: the drivers qevos-cc and qevos-c++, the C library,
its headers and start-up code, a CMake package and pkg-config files.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "g++-multilib")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
# CPack builds the target preinstall first, which would build everything, the tests
# too; `make package` builds the target kit instead. (The build's own install target no
# longer builds either: `make install` builds kit and installs.)
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)
