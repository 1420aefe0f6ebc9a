# Run by cpack on the files staged for the Debian package, before it is
# made: programs are stripped of symbols, debug information and the
# compiler's notes, and manual pages and changelogs are compressed with
# gzip -9n, as Debian's policy asks. Anything staged is covered, whichever
# install rule put it there.
set(staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
if(NOT IS_DIRECTORY "${staged}")
  message(FATAL_ERROR "no staged files at ${staged}")
endif()
if(NOT CPACK_PRCONFIG_STRIP)
  message(FATAL_ERROR "no strip program was found when the build was configured")
endif()
find_program(gzip_program gzip REQUIRED)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status ERROR_VARIABLE error)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${ARGN}: ${error}")
  endif()
endfunction()

file(GLOB_RECURSE files LIST_DIRECTORIES false "${staged}/*")
foreach(file IN LISTS files)
  # A link is left as it is: its target is handled in its own right.
  if(IS_SYMLINK "${file}")
    continue()
  endif()
  file(RELATIVE_PATH path "${staged}" "${file}")
  file(READ "${file}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    run(${CPACK_PRCONFIG_STRIP} --remove-section=.comment --remove-section=.note "${file}")
  elseif(path MATCHES "(^|/)share/man/" AND NOT path MATCHES "\\.gz$")
    run(${gzip_program} -9nf "${file}")
  elseif(path MATCHES "(^|/)share/doc/[^/]+/changelog$")
    run(${gzip_program} -9nf "${file}")
  endif()
endforeach()
