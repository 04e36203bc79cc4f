# KIT_DEBIAN_FLAGS: the package build takes Debian's hardening flags
# (fortify, stack protector, relro and now) from dpkg-buildflags, without
# its -g: the packages ship stripped programs and a library without debug
# information.
if(KIT_DEBIAN_FLAGS)
  set(ENV{DEB_BUILD_MAINT_OPTIONS} "hardening=+all")
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND dpkg-buildflags --get ${kind} OUTPUT_VARIABLE debian_${kind}
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  string(REGEX REPLACE "(^| )-g( |$)" " " debian_CXXFLAGS "${debian_CXXFLAGS}")
  string(APPEND CMAKE_CXX_FLAGS " ${debian_CPPFLAGS} ${debian_CXXFLAGS}")
  string(APPEND CMAKE_EXE_LINKER_FLAGS " ${debian_LDFLAGS}")
endif()
