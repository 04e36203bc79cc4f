# What `cmake --install` puts where: the kit for door authors (component
# dev: libdorvex.a, the public headers under include/dorvex, the CMake
# package Dorvex::dorvex and dorvex.pc) and the door for sysops (component
# door: kaystash, kaystash-bank, their manual pages and the sample board).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(DORVEX_VERSION 3.4)

# libdorvex.a: every folder's objects in one archive, so that a door links
# one library whatever the order of the folders' calls.
set(dorvex_objects $<TARGET_OBJECTS:platform_objects>)
foreach(room host line dos screen)
  list(APPEND dorvex_objects $<TARGET_OBJECTS:platform_${room}_objects>)
endforeach()
foreach(folder util support board lifecycle output input serial sysop files door)
  list(APPEND dorvex_objects $<TARGET_OBJECTS:kit_${folder}_objects>)
endforeach()
add_library(dorvex_library STATIC ${dorvex_objects})
set_target_properties(dorvex_library PROPERTIES
  OUTPUT_NAME dorvex EXPORT_NAME dorvex ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib)
target_include_directories(dorvex_library INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_compile_features(dorvex_library INTERFACE cxx_std_20)
target_link_libraries(dorvex_library INTERFACE
  $<INSTALL_INTERFACE:Threads::Threads> $<INSTALL_INTERFACE:PkgConfig::DORVEX_NCURSESW>
  $<INSTALL_INTERFACE:PkgConfig::DORVEX_LIBTELNET> $<INSTALL_INTERFACE:ZLIB::ZLIB>)
set(DORVEX_PC_EXTRA_LIBS "")
if(KIT_SANITIZE OR KIT_FUZZ)
  # A kit built with the sanitizers needs their run-time libraries.
  target_link_options(dorvex_library INTERFACE -fsanitize=address,undefined)
  set(DORVEX_PC_EXTRA_LIBS "-fsanitize=address,undefined")
endif()

# The public headers, as installed (see InstalledHeader.cmake).
file(GLOB_RECURSE dorvex_headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/kit/*.h)
list(APPEND dorvex_headers platform/line/interrupts.h platform/screen/pc_colours.h platform/line/uart_registers.h)
set(installed_headers "")
foreach(header ${dorvex_headers})
  string(REGEX REPLACE "^kit/" "" installed ${header})
  set(installed ${PROJECT_BINARY_DIR}/include/dorvex/${installed})
  add_custom_command(OUTPUT ${installed}
    COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/${header} -DOUT=${installed}
            -P ${PROJECT_SOURCE_DIR}/cmake/InstalledHeader.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/${header} ${PROJECT_SOURCE_DIR}/cmake/InstalledHeader.cmake
    VERBATIM)
  list(APPEND installed_headers ${installed})
endforeach()
add_custom_target(dorvex_headers ALL DEPENDS ${installed_headers})
# The public platform headers also under the names they had before the
# platform had rooms (dorvex/platform/pc_colours.h ...), for doors that
# include them by those names.
foreach(header line/interrupts.h screen/pc_colours.h line/uart_registers.h)
  get_filename_component(name ${header} NAME)
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/include/dorvex/platform/${name}
       CONTENT "// The kit's dorvex/platform/${header}, by its former name.\n#pragma once\n\n#include \"dorvex/platform/${header}\"\n")
endforeach()
add_dependencies(dorvex_library dorvex_headers)

install(TARGETS dorvex_library EXPORT DorvexTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
install(DIRECTORY ${PROJECT_BINARY_DIR}/include/dorvex
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
set(dorvex_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Dorvex)
install(EXPORT DorvexTargets NAMESPACE Dorvex:: DESTINATION ${dorvex_cmake_dir} COMPONENT dev)
configure_package_config_file(cmake/DorvexConfig.cmake.in ${PROJECT_BINARY_DIR}/DorvexConfig.cmake
  INSTALL_DESTINATION ${dorvex_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/DorvexConfigVersion.cmake
  VERSION ${DORVEX_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/DorvexConfig.cmake ${PROJECT_BINARY_DIR}/DorvexConfigVersion.cmake
  DESTINATION ${dorvex_cmake_dir} COMPONENT dev)
# dorvex.pc finds its prefix from where it stands, so any --prefix works.
file(RELATIVE_PATH DORVEX_PC_TO_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(cmake/dorvex.pc.in ${PROJECT_BINARY_DIR}/dorvex.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/dorvex.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# The door.
install(TARGETS kaystash kaystash-bank kaystash-node RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT door)
# gzip_file(source compressed target): compressed as Debian wants it (no
# name or time stamp inside), by the target of that name in every build.
function(gzip_file source compressed target)
  get_filename_component(directory ${compressed} DIRECTORY)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${directory}
    COMMAND gzip -9 -n -c ${source} > ${compressed}
    DEPENDS ${source})
  add_custom_target(${target} ALL DEPENDS ${compressed})
endfunction()
foreach(page kaystash kaystash-bank kaystash-node)
  gzip_file(${PROJECT_SOURCE_DIR}/docs/man/${page}.8 ${PROJECT_BINARY_DIR}/man/${page}.8.gz man_${page})
  install(FILES ${PROJECT_BINARY_DIR}/man/${page}.8.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT door)
endforeach()
install(DIRECTORY sample/ DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/kaystash/examples COMPONENT door)
install(PROGRAMS scripts/sample-visit.sh DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/kaystash/examples COMPONENT door)
install(FILES docs/SYSOP.md contrib/inetd.conf DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/kaystash COMPONENT door)

# A board with no host: the socket and service units for telnet callers and
# for callers in a web browser (naming the installed kaystash-node and web
# page), and the bbs user they run the door as.
set(KAYSTASH_BINDIR ${CMAKE_INSTALL_FULL_BINDIR})
set(KAYSTASH_WEBDIR ${CMAKE_INSTALL_FULL_DATADIR}/kaystash/web)
foreach(unit kaystash@.service kaystash-web.service kaystash-web-door@.service)
  configure_file(contrib/${unit}.in ${PROJECT_BINARY_DIR}/contrib/${unit} @ONLY)
endforeach()
install(FILES contrib/kaystash.socket ${PROJECT_BINARY_DIR}/contrib/kaystash@.service
  contrib/kaystash-web.socket ${PROJECT_BINARY_DIR}/contrib/kaystash-web.service
  contrib/kaystash-web-door.socket ${PROJECT_BINARY_DIR}/contrib/kaystash-web-door@.service
  DESTINATION ${CMAKE_INSTALL_PREFIX}/lib/systemd/system COMPONENT door)
install(FILES packaging/kaystash.sysusers RENAME kaystash.conf
  DESTINATION ${CMAKE_INSTALL_PREFIX}/lib/sysusers.d COMPONENT door)

include(Reference)
include(WebPage)
include(Packaging)
