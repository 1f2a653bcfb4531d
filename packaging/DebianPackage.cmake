# The Debian package that "cpack" builds from an installation under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel-flasher)
set(CPACK_PACKAGE_VENDOR "The Quorvel Flasher developers")
set(CPACK_PACKAGE_CONTACT "Quorvel Flasher developers <flasher@quorvel.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "write firmware images into a Quorvel phone over USB")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${CMAKE_CURRENT_LIST_DIR}/description.txt)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so the library dependencies do not name them: Qt's
# platform plugins and the SVG support that draws the icon.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
