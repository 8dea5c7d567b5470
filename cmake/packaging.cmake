# What `cmake --install` puts beside the programs (the desktop entry, the AppStream metainfo, the
# icons and the manual pages), and the Debian package built from it: `cpack -G DEB` in the build
# folder, or scripts/package.sh, which also checks the package. Tests, benchmarks and fuzz targets
# have no install rules, so they never reach it.
include(GNUInstallDirs)

# The desktop entry and the metainfo are named after the application's identifier (kAppID), which
# is also the desktop file name the application announces to the window system.
set(VELMO_APP_ID com.velmo.app)

set(_velmo_man_pages velmo-cli)
if(TARGET velmo)
  list(APPEND _velmo_man_pages velmo)
endif()
set(VERSION ${PROJECT_VERSION})
set(_velmo_man_outputs)
foreach(page IN LISTS _velmo_man_pages)
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/${page}.1 ${PROJECT_BINARY_DIR}/man/${page}.1 @ONLY)
  # -n leaves the name and time out of the header, so the same page compresses to the same bytes.
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/man/${page}.1.gz
    COMMAND gzip -9nkf ${PROJECT_BINARY_DIR}/man/${page}.1
    DEPENDS ${PROJECT_BINARY_DIR}/man/${page}.1 VERBATIM)
  list(APPEND _velmo_man_outputs ${PROJECT_BINARY_DIR}/man/${page}.1.gz)
  install(FILES ${PROJECT_BINARY_DIR}/man/${page}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
add_custom_target(velmo_man ALL DEPENDS ${_velmo_man_outputs})

# Everything the install rules take, and nothing else: scripts/package.sh builds only this.
add_custom_target(velmo_installed)
add_dependencies(velmo_installed velmo-cli velmo_man)

if(TARGET velmo)
  add_dependencies(velmo_installed velmo)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/${VELMO_APP_ID}.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/${VELMO_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  # Small sizes are rendered from icon.svg ahead of time, so building needs no SVG renderer.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/icons/hicolor
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/icon.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/512x512/apps RENAME ${VELMO_APP_ID}.png)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/icon.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${VELMO_APP_ID}.svg)
endif()

set(VELMO_PACKAGE_MAINTAINER "The Velmo developers <packages@velmo.invalid>" CACHE STRING
  "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmo)
set(CPACK_PACKAGE_VENDOR Velmo)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client for Domoticz home-automation servers")
# Lines of the control file's long description.
set(CPACK_PACKAGE_DESCRIPTION [=[Velmo shows the devices of Domoticz servers as cards in scrolling grids,
switches them with a tap, follows the changes the server pushes, and keeps
several servers with their passwords out of the configuration file.

velmo-cli is a command-line client over the same library that prints JSON.]=])
set(CPACK_PACKAGE_CONTACT "${VELMO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # velmo_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries the binaries link come from dpkg-shlibdeps; what is loaded at run time is named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl is opened at the first request (7.66 brought curl_multi_poll), libsecret when a session
# bus is found.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.66), libsecret-1-0")
if(TARGET velmo)
  # Qt's window-system plugins (xcb, offscreen) are loaded, not linked.
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", qt6-qpa-plugins")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hicolor-icon-theme, qt6-wayland")
endif()
set(CPACK_STRIP_FILES ON)
include(CPack)
