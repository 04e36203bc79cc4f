# `make package`: Debian packages by CPack from the install components,
# kaystash (the door, kaystash-bank, manual pages, the sample board) and
# libdorvex-dev (the kit's library, headers, CMake and pkg-config files,
# its reference, guide and examples). Each package carries its own
# version: the door's is the project's, the kit's is the kit's (the one
# find_package(Dorvex) and dorvex.pc give). CPack gives all components of
# one run the same version, so each package has a run of its own:
# CPackConfig.cmake makes kaystash, CPackConfig-dev.cmake libdorvex-dev.
# The packages' maintainer: -DKIT_PACKAGE_CONTACT="Name <address>" when
# given, else DEBFULLNAME and DEBEMAIL as Debian's own tools take them, else
# the project's address.
if(DEFINED ENV{DEBFULLNAME} AND DEFINED ENV{DEBEMAIL})
  set(kit_default_contact "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
else()
  set(kit_default_contact "Kaystash developers <kaystash@example.org>")
endif()
set(KIT_PACKAGE_CONTACT "${kit_default_contact}" CACHE STRING "The packages' maintainer, Name <address>")

# Each package's copyright and changelog, as Debian wants them.
foreach(package kaystash libdorvex-dev)
  set(component door)
  set(changelog changelog)
  if(package STREQUAL "libdorvex-dev")
    set(component dev)
    set(changelog changelog-libdorvex-dev)
  endif()
  gzip_file(${PROJECT_SOURCE_DIR}/packaging/${changelog} ${PROJECT_BINARY_DIR}/packaging/${package}/changelog.gz
            packaging_changelog_${package})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/packaging/${package}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kaystash)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${KIT_PACKAGE_CONTACT})
set(CPACK_PACKAGE_VENDOR "Kaystash developers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL door)
set(CPACK_STRIP_FILES ${CMAKE_INSTALL_BINDIR}/kaystash ${CMAKE_INSTALL_BINDIR}/kaystash-bank
  ${CMAKE_INSTALL_BINDIR}/kaystash-node)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_DOOR_PACKAGE_NAME kaystash)
set(CPACK_DEBIAN_DOOR_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_DOOR_PACKAGE_SHLIBDEPS ON)
# The web page links to its font; websockify carries its callers to the door.
set(CPACK_DEBIAN_DOOR_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_DOOR_PACKAGE_RECOMMENDS "websockify")
# The bbs user (systemd-sysusers, else useradd) and systemd's reload.
set(CPACK_DEBIAN_DOOR_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/postinst ${PROJECT_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_DOOR_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_COMPONENT_DOOR_DESCRIPTION "bank of download credit for PCBoard-style BBS doors
Kaystash is a door for PCBoard-style bulletin-board systems: a caller
moves K bytes of download credit between their USERS record and a
personal balance in KAYSTASH.DAT, to download another day. It runs on a
serial device, a pty, standard input and output or an inherited socket,
with the node's local screen on the sysop's terminal.

kaystash-bank is the sysop's tool for listing, checking, repairing,
adjusting, backing up and restoring the bank file. kaystash-node starts
the door on the first free node of a board with no BBS host, for inetd or
the systemd socket unit the package installs.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libdorvex-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# find_package(Dorvex) and dorvex.pc find ncursesw, libtelnet and zlib.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libncurses-dev, libtelnet-dev, zlib1g-dev, pkgconf | pkg-config")
set(CPACK_COMPONENT_DEV_DESCRIPTION "door kit for PCBoard-style BBS doors (development files)
Dorvex does what a PCBoard door needs: PCBOARD.SYS, USERS and PCBOARD.DAT
files, serial lines, carrier and time limits, display macros and ANSI
colour, paging, the line editor, the sysop's keys, status line and chat,
and the caller log.

This package holds the static library, the headers under
/usr/include/dorvex, the CMake package (find_package(Dorvex)) and
dorvex.pc, with the kit's reference, the guide to writing a door, the
display macros and example doors under /usr/share/doc/libdorvex-dev.")

include(CPack)
file(WRITE ${PROJECT_BINARY_DIR}/CPackConfig-dev.cmake
  "# libdorvex-dev alone, at the kit's version: cpack --config CPackConfig-dev.cmake\n"
  "include(\"\${CMAKE_CURRENT_LIST_DIR}/CPackConfig.cmake\")\n"
  "set(CPACK_COMPONENTS_ALL dev)\n"
  "set(CPACK_PACKAGE_VERSION ${DORVEX_VERSION})\n")
