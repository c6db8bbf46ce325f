# Run by CPack after it has built the Debian packages (CPACK_POST_BUILD_SCRIPTS),
# once for each package file in CPACK_PACKAGE_FILES:
#  - a package whose triggers file runs ldconfig loses the postinst and
#    postrm scripts CPack adds for every library under /usr/lib, which only
#    call ldconfig again;
#  - Installed-Size is set to what the package holds, counted as
#    dpkg-gencontrol counts it: each file and link in whole KiB rounded up,
#    every other entry (folders) as 1 KiB.
find_program(DEB_FINISH_DPKG_DEB dpkg-deb REQUIRED)

# Whether a maintainer script does nothing but call ldconfig.
function(deb_finish_only_ldconfig script result)
  file(STRINGS "${script}" lines)
  set(only TRUE)
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#" OR line STREQUAL "set -e" OR line STREQUAL "fi"
       OR line MATCHES "^if \\[ \"\\$1\" = \"[a-z-]+\" \\]; then$" OR line STREQUAL "ldconfig")
      continue()
    endif()
    set(only FALSE)
  endforeach()
  set(${result} ${only} PARENT_SCOPE)
endfunction()

function(deb_finish_installed_size root result)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true "${root}/*")
  set(total 0)
  foreach(entry IN LISTS entries)
    file(RELATIVE_PATH rel "${root}" "${entry}")
    if(rel STREQUAL "DEBIAN" OR rel MATCHES "^DEBIAN/")
      continue()
    endif()
    if(IS_SYMLINK "${entry}")
      file(READ_SYMLINK "${entry}" target)
      string(LENGTH "${target}" size)
    elseif(IS_DIRECTORY "${entry}")
      math(EXPR total "${total} + 1")
      continue()
    else()
      file(SIZE "${entry}" size)
    endif()
    math(EXPR total "${total} + (${size} + 1023) / 1024")
  endforeach()
  set(${result} ${total} PARENT_SCOPE)
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  get_filename_component(name "${package}" NAME_WE)
  set(root "${CPACK_TOPLEVEL_DIRECTORY}/deb-finish/${name}")
  file(REMOVE_RECURSE "${root}")
  file(MAKE_DIRECTORY "${CPACK_TOPLEVEL_DIRECTORY}/deb-finish")
  execute_process(COMMAND ${DEB_FINISH_DPKG_DEB} --raw-extract "${package}" "${root}"
                  RESULT_VARIABLE failed ERROR_VARIABLE error)
  if(failed)
    message(FATAL_ERROR "dpkg-deb --raw-extract ${package}: ${error}")
  endif()

  set(triggers "${root}/DEBIAN/triggers")
  if(EXISTS "${triggers}")
    file(STRINGS "${triggers}" activations REGEX "^[ \t]*activate(-noawait)?[ \t]+ldconfig[ \t]*$")
    if(activations)
      foreach(script postinst postrm)
        if(EXISTS "${root}/DEBIAN/${script}")
          deb_finish_only_ldconfig("${root}/DEBIAN/${script}" only)
          if(only)
            file(REMOVE "${root}/DEBIAN/${script}")
          endif()
        endif()
      endforeach()
    endif()
  endif()

  deb_finish_installed_size("${root}" size)
  file(READ "${root}/DEBIAN/control" control)
  string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${size}\n" control "${control}")
  file(WRITE "${root}/DEBIAN/control" "${control}")

  execute_process(COMMAND ${DEB_FINISH_DPKG_DEB} --root-owner-group --build "${root}" "${package}"
                  RESULT_VARIABLE failed OUTPUT_QUIET ERROR_VARIABLE error)
  if(failed)
    message(FATAL_ERROR "dpkg-deb --build ${package}: ${error}")
  endif()
  file(REMOVE_RECURSE "${root}")
endforeach()
