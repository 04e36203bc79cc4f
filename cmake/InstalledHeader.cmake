# cmake -DIN=source-header -DOUT=installed-header -P InstalledHeader.cmake
# A public header as installed: the kit's own includes name it under
# dorvex/ ("kit/output/macros.h" becomes "dorvex/output/macros.h"), so a
# door includes <dorvex/...> and no generic path. Only the platform headers
# the public ones need are installed; any other would dangle.
file(READ "${IN}" text)
string(REGEX MATCHALL "#include \"platform/[a-z_/]+\\.h\"" platform_includes "${text}")
foreach(include ${platform_includes})
  if(NOT include STREQUAL "#include \"platform/line/interrupts.h\"" AND NOT include STREQUAL "#include \"platform/screen/pc_colours.h\""
     AND NOT include STREQUAL "#include \"platform/line/uart_registers.h\"")
    message(FATAL_ERROR "${IN}: a public header includes a private one: ${include}")
  endif()
endforeach()
string(REPLACE "#include \"kit/" "#include \"dorvex/" text "${text}")
string(REPLACE "#include \"platform/" "#include \"dorvex/platform/" text "${text}")
file(WRITE "${OUT}" "${text}")
