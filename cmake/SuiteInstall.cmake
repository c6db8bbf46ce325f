# Installing the suite, and its Debian packages.
#
#   <prefix>/lib/marlo-suite/   the programs (rolla.mod beside glimra) and the
#                               INSTALLED marker that keeps their settings in
#                               the user's config folder
#   <prefix>/share/marlo-suite/ the text tables and the HTML help, which the
#                               programs look for beside themselves first
#   <prefix>/bin/               links to the programs
#   <prefix>/lib/<multiarch>/   libostra.so.1 (+ the header and ostra.pc)
#   <prefix>/share/...          desktop files, AppStream metainfo, icons,
#                               manual pages, copyright and changelog
include(GNUInstallDirs)

set(SUITE_PACKAGE marlo-suite)
set(SUITE_PROGRAM_DIR lib/${SUITE_PACKAGE})
# platform::ProgramPaths::kInstalledDataFolder is this folder seen from SUITE_PROGRAM_DIR.
set(SUITE_DATA_DIR ${CMAKE_INSTALL_DATADIR}/${SUITE_PACKAGE})
set(SUITE_DIST ${CMAKE_SOURCE_DIR}/dist)
set(SUITE_STAGE ${CMAKE_BINARY_DIR}/install-stage)

install(TARGETS talvix tvcard selksim orvane glimra rolla
  RUNTIME DESTINATION ${SUITE_PROGRAM_DIR} COMPONENT programs)
foreach(file tv10.cpt tv10.sty tv10e.hlp tv10j.hlp)
  install(FILES ${CMAKE_SOURCE_DIR}/talvix/data/${file} DESTINATION ${SUITE_DATA_DIR} COMPONENT programs)
endforeach()

file(MAKE_DIRECTORY ${SUITE_STAGE}/bin)
file(WRITE ${SUITE_STAGE}/INSTALLED
  "This folder is an installed copy of the programs: they keep their settings in\n"
  "the user's config folder (~/.config/<program>) and never write here.\n")
install(FILES ${SUITE_STAGE}/INSTALLED DESTINATION ${SUITE_PROGRAM_DIR} COMPONENT programs)

# Relative links, so the tree works under any prefix and inside the package.
foreach(program talvix tvcard selksim orvane glimra)
  file(CREATE_LINK ../${SUITE_PROGRAM_DIR}/${program} ${SUITE_STAGE}/bin/${program} SYMBOLIC)
  install(FILES ${SUITE_STAGE}/bin/${program} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
endforeach()

install(DIRECTORY ${SUITE_DIST}/desktop/ DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT programs)
install(DIRECTORY ${SUITE_DIST}/metainfo/ DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT programs)
install(DIRECTORY ${SUITE_DIST}/icons/hicolor/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor COMPONENT programs)
install(DIRECTORY ${SUITE_DIST}/icons/scalable/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  COMPONENT programs)
# tvcard's bash completion, where bash-completion looks for it on demand.
install(FILES ${SUITE_DIST}/bash-completion/tvcard DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
  COMPONENT programs)

# Manual pages, compressed as Debian keeps them (no time stamp in the gzip header).
find_program(GZIP_PROGRAM gzip REQUIRED)
set(SUITE_MAN_PAGES)
foreach(page tvcard selksim talvix glimra orvane)
  set(out ${SUITE_STAGE}/man/${page}.1.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${SUITE_STAGE}/man
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${SUITE_DIST}/man/${page}.1 > ${out}
    DEPENDS ${SUITE_DIST}/man/${page}.1
    VERBATIM)
  list(APPEND SUITE_MAN_PAGES ${out})
endforeach()
add_custom_target(suite_man_pages ALL DEPENDS ${SUITE_MAN_PAGES})
install(FILES ${SUITE_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)

set(out ${SUITE_STAGE}/changelog.gz)
add_custom_command(OUTPUT ${out}
  COMMAND ${GZIP_PROGRAM} -9 -n -c ${SUITE_DIST}/debian/changelog > ${out}
  DEPENDS ${SUITE_DIST}/debian/changelog
  VERBATIM)
add_custom_target(suite_changelog ALL DEPENDS ${out})
foreach(component programs library development)
  if(component STREQUAL "programs")
    set(package ${SUITE_PACKAGE})
  elseif(component STREQUAL "library")
    set(package libostra1)
  else()
    set(package libostra-dev)
  endif()
  install(FILES ${SUITE_DIST}/debian/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} RENAME changelog.Debian.gz
    COMPONENT ${component})
endforeach()

# Ostra, a normal shared library with a pkg-config file. The file is made
# when installing, so that its prefix is the one installed to (cmake --install
# --prefix, or the package's /usr), not the one configured.
set(OSTRA_PC_LIBDIR ${CMAKE_INSTALL_LIBDIR})
set(OSTRA_PC_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
install(CODE "
  set(OSTRA_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(OSTRA_PC_LIBDIR \"${OSTRA_PC_LIBDIR}\")
  set(OSTRA_PC_INCLUDEDIR \"${OSTRA_PC_INCLUDEDIR}\")
  configure_file(\"${SUITE_DIST}/ostra.pc.in\" \"${SUITE_STAGE}/ostra.pc\" @ONLY)
  " COMPONENT development)
install(TARGETS ostra LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development)
install(FILES ${CMAKE_SOURCE_DIR}/ostra/include/ostra/ReSize.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/ostra
  COMPONENT development)
install(FILES ${SUITE_STAGE}/ostra.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

# Debian packages: marlo-suite (the programs), libostra1 and libostra-dev.
# Runtime dependencies come from dpkg-shlibdeps, not from a hand-kept list.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${SUITE_PACKAGE})
set(CPACK_PACKAGE_VENDOR "The Marlo suite developers")
set(CPACK_PACKAGE_CONTACT "The Marlo suite developers <developers@marlosuite.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs library development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME ${SUITE_PACKAGE})
# fusermount3, with which tvcard mounts and unmounts the card for a user.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_RECOMMENDS "fuse3")
string(CONCAT CPACK_DEBIAN_PROGRAMS_DESCRIPTION
  "card browser, picture viewer and launcher for serial video and photo devices\n"
  "Talvix browses and copies the memory card of a camcorder, printer or still\n"
  "camera connected by an RS-232 cable or a USB serial adapter; tvcard does the\n"
  "same from the command line. Glimra views pictures, rolla shows them as a\n"
  "slide show and Orvane is the full-screen start menu of the picture programs.\n"
  "selksim emulates a device on a pseudo-terminal for tests and demonstrations.")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME libostra1)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# ldconfig runs from the trigger, not from maintainer scripts: CPack adds
# scripts that call it for any library under /usr/lib, and the script run
# after packing (DebFinish.cmake) takes them out again and sets the
# Installed-Size to what the packages really hold.
configure_file(${SUITE_DIST}/debian/libostra1.triggers ${SUITE_STAGE}/libostra1/triggers COPYONLY)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${SUITE_STAGE}/libostra1/triggers)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/DebFinish.cmake)
string(CONCAT CPACK_DEBIAN_LIBRARY_DESCRIPTION
  "picture resize library\n"
  "Ostra resamples a device-independent bitmap to a new size with a\n"
  "windowed-sinc filter. This package holds the shared library.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libostra-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libostra1 (= ${PROJECT_VERSION}-1)")
string(CONCAT CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "picture resize library - development files\n"
  "Ostra resamples a device-independent bitmap to a new size with a\n"
  "windowed-sinc filter. This package holds the header and the pkg-config file.")
include(CPack)

if(SUITE_BUILD_TESTS)
  add_test(NAME suite_install_test COMMAND bash ${SUITE_DIST}/tests/install_test.sh ${CMAKE_BINARY_DIR})
  set_tests_properties(suite_install_test PROPERTIES TIMEOUT 300 LABELS install)
endif()
