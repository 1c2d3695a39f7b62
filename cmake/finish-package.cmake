# Run by CPack once the Windows zip is made, before it is copied out and its checksum file
# (CPACK_PACKAGE_CHECKSUM) is written: gives the zip fixed entry times and order with Debian's
# strip-nondeterminism, the reproducible-builds tool for zip files, so that two builds of one
# commit give the same bytes.
find_program(MAWQUIZ_STRIP_NONDETERMINISM strip-nondeterminism)
if(NOT MAWQUIZ_STRIP_NONDETERMINISM)
  message(FATAL_ERROR "strip-nondeterminism not found; install it (Debian: strip-nondeterminism) "
                      "to make the Windows zip")
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND ${MAWQUIZ_STRIP_NONDETERMINISM} --type zip
                          --timestamp ${CPACK_MAWQUIZ_SOURCE_DATE_EPOCH} ${package}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "strip-nondeterminism failed on ${package}")
  endif()
endforeach()
