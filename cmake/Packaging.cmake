# Installation and the Debian package.
#
# Only the program and its desktop data are installed (component "quillet"):
# the authority simulator, the tests and the benchmarks are build and test
# programs and have no install rules. `cmake --install` puts the files where a
# Linux package keeps them; `cpack -G DEB` (scripts/package.sh) makes
# quillet_<version>_<arch>.deb whose Depends come from the libraries the
# program links (dpkg-shlibdeps).
include(GNUInstallDirs)

# Installing (and CPack) takes what is built and does not build the whole
# tree first: the package needs the program only, and scripts/package.sh
# builds before it packs.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)

set(QUILLET_APP_ID "example.tavrin.Quillet")

install(TARGETS quillet RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT quillet)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/${QUILLET_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT quillet)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/${QUILLET_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT quillet)
install(FILES ${PROJECT_SOURCE_DIR}/resources/icons/128.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${QUILLET_APP_ID}.svg COMPONENT quillet)
# The program reads its provider registry at this fixed path, whatever the
# installation prefix (/etc also for a /usr installation); the package ships
# it empty and the token vendors' packages add their entries.
install(DIRECTORY DESTINATION ${QUILLET_PROVIDER_REGISTRY_DIR} COMPONENT quillet)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "quillet")
set(CPACK_PACKAGE_VENDOR "Tavrin")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tavrin support <support@tavrin.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "collect an approved certificate from the Tavrin certifying authority")
set(CPACK_PACKAGE_DESCRIPTION "Quillet logs a subscriber in with the application ID and challenge\n\
code, shows the certificate details the authority recorded for\n\
confirmation, and either makes a key pair on a PKCS#11 token and stores\n\
the issued signing certificate beside it, or saves the PKCS#12 file of\n\
an encryption certificate.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
# Only the program's component goes into the package.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};quillet;/")
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "http://www.tavrin.example")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The vendors' PKCS#11 modules are loaded at run time but belong to the
# vendors' own packages. GLib's GIO (the network monitor) is loaded at run time
# when the connection is first questioned, so dpkg-shlibdeps cannot see it:
# its package is named here. The program draws its SVG pictures and icon
# through libqt6svg6, which it links; the platform plugins come with
# libqt6gui6.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libglib2.0-0")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# The window's bold face is Calibri's metric twin Carlito when it is there,
# else DejaVu Sans Condensed, and the captcha code is drawn
# in DejaVu Sans Mono so that I, l, 1 and O, 0 stay apart; apt installs
# recommended packages by default.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-crosextra-carlito, fonts-dejavu-core, fonts-dejavu-extra")
set(CPACK_STRIP_FILES ON)

include(CPack)
