# The Debian package (`cpack -G DEB` in the build tree): the installation
# directory under /opt/ostrel-cloud, the shipped configuration and database as
# templates that the maintainer script installs only where none exists, a menu
# entry with its icon, the systemd user unit and the XDG autostart fallback.

# Package-only files: absolute paths, never part of a plain `cmake --install`.
set(_pkg ${PROJECT_SOURCE_DIR}/packaging)
install(FILES ${PROJECT_BINARY_DIR}/conf/config.ini ${PROJECT_BINARY_DIR}/bin/data.db
        DESTINATION /usr/share/ostrel-cloud COMPONENT package EXCLUDE_FROM_ALL)
install(FILES ${_pkg}/ostrel-cloud-autostart.desktop
        DESTINATION /usr/share/ostrel-cloud COMPONENT package EXCLUDE_FROM_ALL)
install(FILES ${_pkg}/ostrel-cloud.desktop
        DESTINATION /usr/share/applications COMPONENT package EXCLUDE_FROM_ALL)
install(FILES ${_pkg}/ostrel-cloud.png
        DESTINATION /usr/share/icons/hicolor/256x256/apps COMPONENT package EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/resources/static/image/src/icon.svg
        DESTINATION /usr/share/icons/hicolor/scalable/apps RENAME ostrel-cloud.svg
        COMPONENT package EXCLUDE_FROM_ALL)
install(FILES ${_pkg}/ostrel-cloud.service
        DESTINATION /usr/lib/systemd/user COMPONENT package EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION /usr/share/doc/ostrel-cloud COMPONENT package EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ostrel-cloud)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Ostrel")
set(CPACK_PACKAGE_CONTACT "Ostrel-Cloud maintainers <maintainers@ostrel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Station monitor for pressurised gas storage tanks")
set(CPACK_PACKAGE_DESCRIPTION "Answers and decodes the reports of tank instruments behind a \
LoRa gateway on a serial port, keeps their history in SQLite, raises alarms, relays reports to \
the cloud and offers a full-screen operator console in Chinese.")
# The installation directory; absolute destinations (menu entry, unit, templates)
# go below the staging folder as well.
set(CPACK_PACKAGING_INSTALL_PREFIX /opt/ostrel-cloud)
set(CPACK_INSTALL_PREFIX /opt/ostrel-cloud)
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
# One package of the program and the package-only files; the "station" component
# (files installed only where none exists) is the maintainer script's job here.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_COMPONENTS_ALL program package)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# groupadd in the maintainer script; the libraries come from SHLIBDEPS.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "passwd")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${_pkg}/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
