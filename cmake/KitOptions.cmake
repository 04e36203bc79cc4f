# What every target that uses the kit needs: its include root, C++20, and
# the sanitizers' run-time libraries when the kit was built with them.
add_library(kit_usage INTERFACE)
target_include_directories(kit_usage INTERFACE $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
target_compile_features(kit_usage INTERFACE cxx_std_20)
if(KIT_FUZZ OR KIT_SANITIZE)
  target_link_options(kit_usage INTERFACE -fsanitize=address,undefined)
endif()

# Compiler settings of the project's own targets: the kit's libraries take
# them PRIVATE, so that a door linking the kit keeps its own warning set.
add_library(kit_options INTERFACE)
target_link_libraries(kit_options INTERFACE kit_usage)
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
# Comparison tracing (on by default) lets the fuzzer learn the tokens,
# names and limits the kit compares input with; without it a target runs
# faster but finds those paths only by chance.
if(KIT_FUZZ)
  target_compile_options(kit_options INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  if(NOT KIT_FUZZ_TRACE_CMP)
    target_compile_options(kit_options INTERFACE -fno-sanitize-coverage=trace-cmp)
  endif()
endif()
if(KIT_SANITIZE)
  target_compile_options(kit_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
endif()

# kit_library(name sources...): one folder of the kit as one static library,
# compiled once as objects that the installed library (libdorvex) gathers.
function(kit_library name)
  add_library(${name}_objects OBJECT ${ARGN})
  target_link_libraries(${name}_objects PRIVATE kit_options)
  add_library(${name} STATIC $<TARGET_OBJECTS:${name}_objects>)
  target_link_libraries(${name} PUBLIC kit_usage)
endfunction()

# kit_own_targets(dir...): the project's programs and helper libraries in
# these folders build with the kit's warnings, as the kit's libraries do.
function(kit_own_targets)
  foreach(dir ${ARGN})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE" OR type STREQUAL "STATIC_LIBRARY")
        target_link_libraries(${target} PRIVATE kit_options)
      endif()
    endforeach()
  endforeach()
endfunction()
