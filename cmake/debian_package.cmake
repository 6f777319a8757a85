# SPDX-License-Identifier: MIT
# The Debian package tolvane_VERSION_ARCH.deb, made by `cpack -G DEB` from a build configured
# with CMAKE_INSTALL_PREFIX=/usr (scripts/package.sh). Its dependencies come from
# dpkg-shlibdeps; the desktop's caches (MIME types, icons, entries) are refreshed by the
# triggers of the packages that own them, so the package needs no scripts of its own.
set(TVN_PACKAGE_MAINTAINER "Tolvane maintainers <maintainers@tolvane.example>"
  CACHE STRING "The Debian package's maintainer")

# What Debian wants beside the files of every install: the copyright and a changelog.
execute_process(COMMAND date -u -R -d "${TVN_RELEASE_DATE} 12:00"
  OUTPUT_VARIABLE TVN_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
# A native package: its changelog is changelog.gz.
configure_file(${PROJECT_SOURCE_DIR}/data/debian/changelog.in changelog @ONLY)
add_custom_command(OUTPUT changelog.gz
  COMMAND gzip -9nf changelog
  DEPENDS ${PROJECT_SOURCE_DIR}/data/debian/changelog.in)
add_custom_target(debian_changelog ALL DEPENDS changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/changelog.gz ${PROJECT_SOURCE_DIR}/data/debian/copyright
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${TVN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small FTP server for one Linux desktop")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tolvane shares a folder with the FTP clients on your network and shows who is
connected. The manager tvnmgr edits a site profile, starts and stops the
server and disconnects users; tvnserve runs the same server from the console
or as a systemd service. The daemon is the library libTVNSRV.so.1, with its
header, pkg-config file and CMake package for other hosts.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The library's shlibs entry for hosts packaged against it, and the ldconfig trigger that
# Debian asks for (CPack also adds its own ldconfig calls to postinst and postrm).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/data/debian/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Qt loads the display's platform plugin at run time, unseen by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
include(CPack)
