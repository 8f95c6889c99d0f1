# Installing Ruv, and its Debian package through CPack.
#
# bin/ruv, with libruv.so, libsjmap.so, the language packs, the TLS module
# ruvtls.so, the image module ruvimages.so and the desktop module ruvdesktop.so together in <libdir>/ruv: a private directory, since
# nothing but ruv and its packs loads them. The tree is relocatable: ruv finds libruv through an $ORIGIN
# RPATH and the packs from /proc/self/exe, so an install into /usr, /opt/ruv,
# ~/.local or a directory moved anywhere later runs unchanged.
include(GNUInstallDirs)

set(RUV_INSTALL_PACKDIR ${CMAKE_INSTALL_LIBDIR}/ruv)
# The pack directory as seen from bin/, for the RPATH and for ruv's own
# search (platform/library.cpp); both hold wherever the tree is moved.
cmake_path(RELATIVE_PATH CMAKE_INSTALL_FULL_LIBDIR BASE_DIRECTORY ${CMAKE_INSTALL_FULL_BINDIR}
           OUTPUT_VARIABLE ruv_libdir_from_bin)
set(RUV_PACKDIR_FROM_BIN ${ruv_libdir_from_bin}/ruv)
target_compile_definitions(ruvplatform PRIVATE RUV_PACK_DIR_FROM_BIN="${RUV_PACKDIR_FROM_BIN}")
# The libraries and packs in <libdir>/ruv keep the default $ORIGIN: they sit
# beside each other there as in the build tree.
set_target_properties(ruv PROPERTIES INSTALL_RPATH "$ORIGIN/${RUV_PACKDIR_FROM_BIN}")

install(TARGETS ruv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS ruv_output sjmap ruvjpn ruvgb ruvbig5 ruvtls_module ruvimages_module LIBRARY DESTINATION ${RUV_INSTALL_PACKDIR})
if(RUV_WITH_DESKTOP)
  install(TARGETS ruvdesktop LIBRARY DESTINATION ${RUV_INSTALL_PACKDIR})
endif()

install(FILES ${PROJECT_SOURCE_DIR}/ruv/tray/ruv.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/ruv/tray/icons/ruv104.xpm DESTINATION ${CMAKE_INSTALL_DATADIR}/pixmaps RENAME ruv.xpm)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The README's pictures, where its links (docs/...) point.
install(FILES ${PROJECT_SOURCE_DIR}/docs/converted-page.png ${PROJECT_SOURCE_DIR}/docs/tray-menu.png
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
# Debian's copyright file, machine-readable: Ruv's own licence and that of
# the Encoding Standard tables built into it.
install(FILES ${PROJECT_SOURCE_DIR}/dist/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
foreach(licence LICENSE LICENSE.md LICENSE.txt COPYING)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${licence})
    install(FILES ${PROJECT_SOURCE_DIR}/${licence} DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endif()
endforeach()

# The man page, the systemd user unit (made from its template with the
# installed program's path) and the scalable icon.
set(ruv_dist ${PROJECT_SOURCE_DIR}/dist)
# Compressed as Debian ships man pages: at most, with no name or time stamp
# in the header, so that the same page makes the same package.
find_program(RUV_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/dist/ruv.1.gz ${CMAKE_BINARY_DIR}/dist/changelog.gz
                   COMMAND ${RUV_GZIP} -9 -n -c ${ruv_dist}/ruv.1 > ${CMAKE_BINARY_DIR}/dist/ruv.1.gz
                   COMMAND ${RUV_GZIP} -9 -n -c ${CMAKE_BINARY_DIR}/dist/changelog > ${CMAKE_BINARY_DIR}/dist/changelog.gz
                   DEPENDS ${ruv_dist}/ruv.1 ${CMAKE_BINARY_DIR}/dist/changelog)
add_custom_target(ruv_man_page ALL DEPENDS ${CMAKE_BINARY_DIR}/dist/ruv.1.gz ${CMAKE_BINARY_DIR}/dist/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/dist/ruv.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/dist/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Where systemd looks for the user units a package ships, below the prefix.
# Made when installing, so that it names the program where this install puts
# it: below `cmake --install --prefix DIR`, or the package's /usr.
install(CODE "
  set(CMAKE_INSTALL_FULL_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  configure_file(\"${ruv_dist}/ruv.service.in\" \"${CMAKE_BINARY_DIR}/dist/installed/ruv.service\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/lib/systemd/user\" TYPE FILE
       FILES \"${CMAKE_BINARY_DIR}/dist/installed/ruv.service\")
")
install(DIRECTORY ${ruv_dist}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# The Debian package: what scripts/package.sh builds from a Release tree.
set(CPACK_PACKAGE_NAME ruv)
set(CPACK_PACKAGE_VENDOR "Ruv developers")
set(CPACK_PACKAGE_CONTACT "Ruv developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "HTTP proxy showing East Asian pages in browsers without their code pages")
# CPack puts the summary first, as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Ruv is a small HTTP proxy that rewrites Japanese (Shift_JIS, EUC-JP,\n"
    "ISO-2022-JP), simplified Chinese (GB2312, GBK, GB18030), traditional\n"
    "Chinese (Big5), Korean (EUC-KR) and UTF-8 pages into numeric character\n"
    "references, so that a browser without the code pages or their fonts\n"
    "shows the text with one Unicode font. It fetches https:// sites for\n"
    "browsers that speak no current TLS, can serve old machines on the LAN,\n"
    "serves local files and runs in the tray or as a console service.")
string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
# Debian wants "Name <address>"; whoever builds a package for others sets
# theirs, e.g. -DRUV_PACKAGE_MAINTAINER="Jane Doe <jane@example.org>". The
# default's address is in .invalid, which no mail ever reaches.
set(RUV_PACKAGE_MAINTAINER "Ruv developers <ruv@packages.invalid>" CACHE STRING
    "The Debian package's Maintainer field")
# Build trees configured before keep the earlier default, which has no address.
if(RUV_PACKAGE_MAINTAINER STREQUAL "Ruv developers")
  set_property(CACHE RUV_PACKAGE_MAINTAINER PROPERTY VALUE "Ruv developers <ruv@packages.invalid>")
  set(RUV_PACKAGE_MAINTAINER "Ruv developers <ruv@packages.invalid>")
endif()
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${RUV_PACKAGE_MAINTAINER}")
# The changelog Debian wants beside a native package's copyright, made from
# the version: one entry for this build, dated SOURCE_DATE_EPOCH when set.
string(TIMESTAMP ruv_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${CMAKE_BINARY_DIR}/dist/changelog
     "ruv (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
     "  * Ruv Ver.${PROJECT_VERSION}, built from its source tree.\n\n"
     " -- ${RUV_PACKAGE_MAINTAINER}  ${ruv_changelog_date}\n")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Depends comes from dpkg-shlibdeps; libruv and libsjmap are Ruv's own, found
# through the RPATH in the package tree. OpenSSL comes in through ruvtls.so,
# which ruv loads at the first https:// origin, libvips through ruvimages.so,
# loaded at the first image to convert, the Qt libraries through
# ruvdesktop.so, which it loads only for the tray.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Without a CA store every https:// origin fails its check; a standard
# install has one, a minimal machine or container may not.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS ca-certificates)
# Debug symbols stay in the build tree; the package carries stripped files.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)

# Installs this build, moves the tree and runs it; packages this build. Both
# write the build's install manifest, so one at a time.
ruv_add_test(NAME install_e2e_test SOURCES ${PROJECT_SOURCE_DIR}/ruv/install_e2e_test.cpp
             LIBS packharness testtls LABELS "e2e" RESOURCE_LOCK install_manifest)
if(TARGET install_e2e_test)
  target_compile_definitions(install_e2e_test PRIVATE
    RUV_BUILD_DIR="${CMAKE_BINARY_DIR}" RUV_INSTALL_PACKDIR="${RUV_INSTALL_PACKDIR}"
    RUV_CMAKE_COMMAND="${CMAKE_COMMAND}" RUV_CPACK_COMMAND="${CMAKE_CPACK_COMMAND}"
    $<$<BOOL:${RUV_WITH_DESKTOP}>:RUV_WITH_DESKTOP>)
  add_dependencies(install_e2e_test ruv ruvtls_module ruvimages_module language_packs ruv_man_page)
  if(RUV_WITH_DESKTOP)
    add_dependencies(install_e2e_test ruvdesktop)
  endif()
endif()
