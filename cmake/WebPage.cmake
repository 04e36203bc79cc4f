# The page for callers in a web browser (contrib/web): its own files,
# xterm.js from the pinned npm package that scripts/install-deps.sh puts in
# contrib/web/node_modules (npm ci), and a link to Debian's DejaVu Sans Mono,
# which has every CP437 glyph. Put together in ${PROJECT_BINARY_DIR}/web,
# which scripts/sample-web.sh serves; the door component installs it in
# ${CMAKE_INSTALL_DATADIR}/kaystash/web. The page is kept flat, so that the
# web server has no folder to list.
set(KIT_WEB_FONT /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf CACHE FILEPATH
    "The page's font (fonts-dejavu-core), linked to, never copied")
set(web_source ${PROJECT_SOURCE_DIR}/contrib/web)
set(xterm_package ${web_source}/node_modules/@xterm/xterm)
# A new lockfile, or npm ci run again, configures anew.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${web_source}/package-lock.json)
if(EXISTS ${web_source}/node_modules/.package-lock.json)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${web_source}/node_modules/.package-lock.json)
endif()
if(NOT EXISTS ${xterm_package}/lib/xterm.js)
  message(STATUS "contrib/web/node_modules has no xterm.js (scripts/install-deps.sh runs npm ci): no web page")
  return()
endif()

set(web_build ${PROJECT_BINARY_DIR}/web)
set(web_files "")
foreach(pair index.html:index.html kaystash-web.js:kaystash-web.js kaystash-web.css:kaystash-web.css
             node_modules/@xterm/xterm/lib/xterm.js:xterm.js node_modules/@xterm/xterm/css/xterm.css:xterm.css
             node_modules/@xterm/xterm/LICENSE:xterm-LICENSE)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 from)
  list(GET pair 1 to)
  add_custom_command(OUTPUT ${web_build}/${to}
    COMMAND ${CMAKE_COMMAND} -E copy ${web_source}/${from} ${web_build}/${to}
    DEPENDS ${web_source}/${from}
    VERBATIM)
  list(APPEND web_files ${web_build}/${to})
endforeach()
add_custom_target(web_page ALL DEPENDS ${web_files})
file(MAKE_DIRECTORY ${web_build})
file(CREATE_LINK ${KIT_WEB_FONT} ${web_build}/DejaVuSansMono.ttf SYMBOLIC)

install(FILES ${web_files} DESTINATION ${CMAKE_INSTALL_DATADIR}/kaystash/web COMPONENT door)
# The installed link is relative (Debian's rule for links inside /usr).
file(RELATIVE_PATH font_from_web ${CMAKE_INSTALL_FULL_DATADIR}/kaystash/web ${KIT_WEB_FONT})
set(web_install_link ${PROJECT_BINARY_DIR}/web-install/DejaVuSansMono.ttf)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/web-install)
file(CREATE_LINK ${font_from_web} ${web_install_link} SYMBOLIC)
install(FILES ${web_install_link} DESTINATION ${CMAKE_INSTALL_DATADIR}/kaystash/web COMPONENT door)
