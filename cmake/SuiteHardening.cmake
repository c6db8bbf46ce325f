# Debian's hardening flags for every target: the stack protector,
# _FORTIFY_SOURCE, format checks, and read-only relocations bound at start
# (relro, now). They come from dpkg-buildflags with every hardening feature
# asked for, as a Debian package build gets them; optimisation and debug
# flags are left to the build type. Without dpkg-buildflags the same set is
# used as Debian gives it today.
find_program(DPKG_BUILDFLAGS dpkg-buildflags)

function(suite_buildflags name result)
  if(DPKG_BUILDFLAGS)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            ${DPKG_BUILDFLAGS} --get ${name}
                    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "dpkg-buildflags --get ${name} failed")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(g|O).*")
    set(${result} ${flags} PARENT_SCOPE)
  endif()
endfunction()

if(DPKG_BUILDFLAGS)
  suite_buildflags(CPPFLAGS cppflags)
  suite_buildflags(CFLAGS cflags)
  suite_buildflags(CXXFLAGS cxxflags)
  suite_buildflags(LDFLAGS ldflags)
else()
  set(cppflags -D_FORTIFY_SOURCE=2)
  set(cflags -fstack-protector-strong -Wformat -Werror=format-security)
  set(cxxflags ${cflags})
  set(ldflags -Wl,-z,relro -Wl,-z,now)
endif()
message(STATUS "Hardening: ${cppflags} ${cxxflags} ${ldflags}")
add_compile_options(${cppflags} "$<$<COMPILE_LANGUAGE:C>:${cflags}>" "$<$<COMPILE_LANGUAGE:CXX>:${cxxflags}>")
add_link_options(${ldflags})
