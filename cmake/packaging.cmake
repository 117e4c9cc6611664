# `cpack` in a build directory makes a Debian package of everything `cmake --install` installs:
# both programs, their manual pages, and the README, the pages it links to and the scheduling
# examples under /usr/share/doc/rankwell, beside the copyright file and the changelog that Debian's
# policy asks for (cmake/debian). In the Windows build (`cpack --preset windows`) it makes a zip.
set(RANKWELL_PACKAGE_MAINTAINER "Rankwell maintainers <rankwell@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_PACKAGE_NAME rankwell)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "weekly top list for The Quizet Zandor quiz game")
set(CPACK_PACKAGE_DESCRIPTION
    "Rankwell is run once a day in the game's data directory. It lists the\n"
    "users who answered enough questions over the last seven days, ranks\n"
    "them, writes the game's WEEKLY.DAT and moves every user's seven-day\n"
    "window on by one day. rankwell-view shows the list and checks the game\n"
    "directory, changing nothing.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "${RANKWELL_PACKAGE_MAINTAINER}")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # A zip of one folder, rankwell-<version>-win64, holding both programs, the README and the
  # manual pages as text: unpacked anywhere, it is ready to run.
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # rankwell_<version>_<arch>.deb
  # The tool serves a game but is none; Debian keeps "games" for games.
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${RANKWELL_PACKAGE_MAINTAINER}")
  find_program(RANKWELL_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(RANKWELL_DPKG_SHLIBDEPS)
    # The exact libraries and versions the programs were linked against.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
  endif()
endif()

if(NOT WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
  find_program(RANKWELL_GZIP gzip)
  if(RANKWELL_GZIP)
    # -9 -n: as compressed as Debian wants it, and the same bytes from every build.
    add_custom_command(OUTPUT changelog.gz
                       COMMAND ${RANKWELL_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/cmake/debian/changelog
                               > changelog.gz
                       DEPENDS ${PROJECT_SOURCE_DIR}/cmake/debian/changelog
                       WORKING_DIRECTORY ${PROJECT_BINARY_DIR} VERBATIM)
    add_custom_target(changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/changelog.gz)
    install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
  endif()
endif()

include(CPack)
