# Run by CPack on the staging install, before the package is made: every ELF
# file is stripped as dh_strip strips a program, its symbols and debugging
# information gone and with them the compiler's .comment and .note sections.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
set(stripped 0)
foreach(file IN LISTS staged)
  if(IS_SYMLINK "${file}")
    continue()
  endif()
  file(READ "${file}" magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    execute_process(COMMAND strip --remove-section=.comment --remove-section=.note "${file}"
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "strip failed on ${file}")
    endif()
    math(EXPR stripped "${stripped} + 1")
  endif()
endforeach()
if(stripped EQUAL 0)
  message(FATAL_ERROR "no program found to strip in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
