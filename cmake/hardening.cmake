# The hardening flags Debian gives its packages (fortify, stack protector,
# relro and bind now), asked of dpkg-buildflags at configure time where
# dpkg-dev is installed. Without it the build goes on unhardened; a
# sanitizer build, which is for finding faults and not for shipping, does
# without them too. Sets PRCONFIG_HARDENED to ON when they are in use.
option(PRCONFIG_HARDEN "Build with the hardening flags of dpkg-buildflags, where it exists" ON)
set(PRCONFIG_HARDENED OFF)

find_program(PRCONFIG_DPKG_BUILDFLAGS dpkg-buildflags)
if(PRCONFIG_HARDEN AND PRCONFIG_DPKG_BUILDFLAGS AND NOT PRCONFIG_SANITIZE)
  # A packager's own choice stands; otherwise all of it, bind now included,
  # which dpkg leaves out by default.
  if(DEFINED ENV{DEB_BUILD_MAINT_OPTIONS})
    set(prconfig_maint_options "$ENV{DEB_BUILD_MAINT_OPTIONS}")
  else()
    set(prconfig_maint_options hardening=+all)
  endif()
  set(prconfig_flags_ok TRUE)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=${prconfig_maint_options}
        ${PRCONFIG_DPKG_BUILDFLAGS} --get ${kind}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
      OUTPUT_VARIABLE prconfig_flags OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE prconfig_status)
    if(NOT prconfig_status EQUAL 0)
      set(prconfig_flags_ok FALSE)
    endif()
    separate_arguments(prconfig_${kind} UNIX_COMMAND "${prconfig_flags}")
  endforeach()

  if(prconfig_flags_ok)
    # The build type decides optimisation and debug information, and a
    # developer's debugger finds the sources by their real paths.
    list(FILTER prconfig_CXXFLAGS EXCLUDE REGEX "^-(g|O|ffile-prefix-map=|fdebug-prefix-map=)")
    # Fortified functions need optimisation; unoptimised, glibc only warns.
    list(TRANSFORM prconfig_CPPFLAGS REPLACE "^(-D_FORTIFY_SOURCE.*)$" "$<$<NOT:$<CONFIG:Debug>>:\\1>")
    add_compile_options(${prconfig_CPPFLAGS} ${prconfig_CXXFLAGS})
    add_link_options(${prconfig_LDFLAGS})
    set(PRCONFIG_HARDENED ON)
    list(JOIN prconfig_LDFLAGS " " prconfig_flags)
    message(STATUS "Hardening flags from dpkg-buildflags (${prconfig_maint_options}), linked with ${prconfig_flags}")
  else()
    message(WARNING "dpkg-buildflags failed; building without its hardening flags")
  endif()
elseif(PRCONFIG_HARDEN AND NOT PRCONFIG_SANITIZE)
  message(STATUS "dpkg-buildflags not found (Debian package dpkg-dev): building without hardening flags")
endif()
