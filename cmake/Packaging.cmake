# Installs Halvex as a desktop program and packages it for Debian with CPack:
#   cmake --install build --prefix /usr/local
#   cd build && cpack -G DEB        # halvex_<version>_<arch>.deb
# The desktop entry, the AppStream metainfo and the icon share one
# reverse-DNS id; the id names the files, so the three find each other.
# The id is all lower case, as AppStream asks of a component id.
include(GNUInstallDirs)

set(HALVEX_APP_ID io.github.halvex.halvex)
set(halvex_desktop_dir ${PROJECT_SOURCE_DIR}/resources/desktop)

install(TARGETS halvex RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# What halvex --headless runs in its place: a program, not a command of its
# own, so it has no manual page and stays out of the PATH.
install(TARGETS halvex-headless RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/halvex)
# Opens raw ICMP sockets for halvex where ping sockets are refused: the one
# file an administrator may give cap_net_raw. The package gives it none.
install(TARGETS halvex-icmp RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/halvex)
# The programs look for their helpers in the folder fixed at build time;
# installed under another prefix they would not find them.
install(CODE "
  if(NOT \"\${CMAKE_INSTALL_PREFIX}\" STREQUAL \"${CMAKE_INSTALL_PREFIX}\")
    message(WARNING \"This build runs its helpers from ${CMAKE_INSTALL_FULL_LIBEXECDIR}/halvex; \"
      \"installed under \${CMAKE_INSTALL_PREFIX} it does not find them. Configure the build \"
      \"with -DCMAKE_INSTALL_PREFIX=\${CMAKE_INSTALL_PREFIX} to install there.\")
  endif()
")
install(FILES ${halvex_desktop_dir}/${HALVEX_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${halvex_desktop_dir}/${HALVEX_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${halvex_desktop_dir}/${HALVEX_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# PNG sizes rendered from the SVG by scripts/icons.sh.
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${halvex_desktop_dir}/icons/${size}/${HALVEX_APP_ID}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# The user service template halvex@HOST.service (a run without a window).
# Its ExecStart names the program where this install puts it, so the unit
# is written at install time, when the prefix is known (/usr in the
# package); the build tree gets a copy naming the built program, for tests.
set(halvex_unit_in ${PROJECT_SOURCE_DIR}/resources/systemd/halvex@.service.in)
set(HALVEX_BINDIR ${CMAKE_BINARY_DIR})
configure_file(${halvex_unit_in} ${CMAKE_BINARY_DIR}/systemd/halvex@.service @ONLY)
install(CODE "
  set(HALVEX_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  set(halvex_unit \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/user/halvex@.service\")
  message(STATUS \"Installing: \${halvex_unit}\")
  configure_file(\"${halvex_unit_in}\" \"\${halvex_unit}\" @ONLY)
")

# The manual page, the copyright and the changelog, as Debian lays them out.
# Debian's tools want them compressed with gzip -9n: the most compression,
# and no name or time stamp in the header, so the same text gives the same
# bytes at every build.
find_program(HALVEX_GZIP gzip REQUIRED)
set(halvex_debian_dir ${PROJECT_SOURCE_DIR}/cmake/debian)
set(halvex_docs_out ${CMAKE_BINARY_DIR}/package-docs)
set(halvex_manpage_gz ${halvex_docs_out}/halvex.1.gz)
set(halvex_changelog_gz ${halvex_docs_out}/changelog.gz)
function(halvex_gzip source output)
  get_filename_component(plain ${output} NAME_WLE)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${halvex_docs_out}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${halvex_docs_out}/${plain}
    COMMAND ${HALVEX_GZIP} -9nf ${halvex_docs_out}/${plain}
    DEPENDS ${source}
    COMMENT "gzip -9n ${plain}"
    VERBATIM)
endfunction()
halvex_gzip(${PROJECT_SOURCE_DIR}/docs/halvex.1 ${halvex_manpage_gz})
halvex_gzip(${halvex_debian_dir}/changelog ${halvex_changelog_gz})
add_custom_target(halvex_package_docs ALL DEPENDS ${halvex_manpage_gz} ${halvex_changelog_gz})

install(FILES ${halvex_manpage_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Debian's documentation folder is named after the package, not the project.
set(halvex_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/halvex)
install(FILES ${halvex_debian_dir}/copyright ${halvex_changelog_gz} DESTINATION ${halvex_doc_dir})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME halvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Halvex developers")
# A role address of the project, no person's: the same as in the changelog
# and in the copyright file's Upstream-Contact.
set(CPACK_PACKAGE_CONTACT "Halvex developers <halvex@users.noreply.github.com>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop ICMP ping monitor that logs every outage")
set(CPACK_PACKAGE_DESCRIPTION
    "Halvex watches one network host by sending it ICMP echo requests back to back\n\
and writes a plain-text log of every outage: when it began, why, and when\n\
the host answered again, with a header and a statistics footer for every run.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Library dependencies come from dpkg-shlibdeps. Qt loads its X11 platform
# plugin at run time, so shlibdeps cannot see it: without it no window opens.
# The main window asks for Liberation Sans Narrow, which only a font package
# brings: without it the form's narrow captions are cut.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-liberation")
# The log file button opens the log with xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
# No maintainer scripts: the package grants no capabilities. How an
# administrator allows ICMP is in the README.
include(CPack)

if(HALVEX_BUILD_TESTS)
  add_subdirectory(tests/install)
endif()
