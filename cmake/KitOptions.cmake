# Compiler settings shared by every target of the project.
add_library(kit_options INTERFACE)
target_include_directories(kit_options INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_options(kit_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
  -Wnull-dereference -Wdouble-promotion -Wformat=2 -Werror)
# GCC 12 reports -Wrestrict on std::string appends at -O3 that cannot
# overlap (GCC bug 105329); the warning stays on elsewhere.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12)
  target_compile_options(kit_options INTERFACE -Wno-restrict)
endif()
# A fuzz build instruments all of the code for the fuzzer's coverage, with
# the sanitizers, so that the targets see into the kit, not only themselves.
if(KIT_FUZZ)
  target_compile_options(kit_options INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  target_link_options(kit_options INTERFACE -fsanitize=address,undefined)
endif()
if(KIT_SANITIZE)
  target_compile_options(kit_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(kit_options INTERFACE -fsanitize=address,undefined)
endif()

# kit_library(name sources...): one folder of the kit as one static library.
function(kit_library name)
  add_library(${name} STATIC ${ARGN})
  target_link_libraries(${name} PUBLIC kit_options)
  # The kit's units call one another in both directions; the static libraries
  # are repeated on the link line so that the cycles resolve.
  set_target_properties(${name} PROPERTIES LINK_INTERFACE_MULTIPLICITY 4)
endfunction()
