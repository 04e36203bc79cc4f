# The kit's reference for door authors: Doxygen's HTML from the public
# headers' comments, with the guide as its front page and the macro table
# as a page, installed with the dev component beside the guide, the macro
# table and the examples. Built when Doxygen is there; the package build
# (KIT_DEBIAN_FLAGS) requires it, so libdorvex-dev always carries it.
find_program(DOXYGEN_PROGRAM doxygen)
set(doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/libdorvex-dev)

if(DOXYGEN_PROGRAM)
  set(REFERENCE_OUTPUT ${PROJECT_BINARY_DIR}/reference)
  configure_file(${PROJECT_SOURCE_DIR}/docs/reference/Doxyfile.in ${REFERENCE_OUTPUT}/Doxyfile @ONLY)
  file(GLOB_RECURSE reference_inputs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/kit/*.h)
  add_custom_command(OUTPUT ${REFERENCE_OUTPUT}/html/index.html
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${REFERENCE_OUTPUT}/html
    COMMAND ${DOXYGEN_PROGRAM} ${REFERENCE_OUTPUT}/Doxyfile
    WORKING_DIRECTORY ${REFERENCE_OUTPUT}
    DEPENDS ${reference_inputs} ${REFERENCE_OUTPUT}/Doxyfile ${PROJECT_SOURCE_DIR}/docs/WRITING-A-DOOR.md
            ${PROJECT_SOURCE_DIR}/docs/MACROS.md ${PROJECT_SOURCE_DIR}/docs/reference/namespaces.dox
            ${PROJECT_SOURCE_DIR}/docs/reference/comment_filter.sh
    COMMENT "The kit's reference (Doxygen)")
  add_custom_target(dorvex_reference ALL DEPENDS ${REFERENCE_OUTPUT}/html/index.html)
  install(DIRECTORY ${REFERENCE_OUTPUT}/html/ DESTINATION ${doc_dir}/reference COMPONENT dev)
elseif(KIT_DEBIAN_FLAGS)
  message(FATAL_ERROR "The packages carry the kit's reference: install doxygen (scripts/install-deps.sh package)")
endif()

install(FILES ${PROJECT_SOURCE_DIR}/docs/WRITING-A-DOOR.md ${PROJECT_SOURCE_DIR}/docs/MACROS.md
  DESTINATION ${doc_dir} COMPONENT dev)
foreach(example hello-door voting-booth)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/${example} DESTINATION ${doc_dir}/examples COMPONENT dev)
endforeach()
# A board to try the examples on, as the door's package has one for the bank.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/sample/ DESTINATION ${doc_dir}/examples/board COMPONENT dev)
