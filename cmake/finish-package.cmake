# Run by CPack once the Windows zip is made, before it is copied out and its checksum file
# (CPACK_PACKAGE_CHECKSUM) is written: gives the zip fixed entry times and order with Debian's
# strip-nondeterminism, the reproducible-builds tool for zip files, so that two builds of one
# commit give the same bytes. First it warns when the video's host is still the placeholder.
find_program(MAWQUIZ_STRIP_NONDETERMINISM strip-nondeterminism)
if(NOT MAWQUIZ_STRIP_NONDETERMINISM)
  message(FATAL_ERROR "strip-nondeterminism not found; install it (Debian: strip-nondeterminism) "
                      "to make the Windows zip")
endif()
if(CPACK_MAWQUIZ_VIDEO_HOST STREQUAL CPACK_MAWQUIZ_VIDEO_PLACEHOLDER)
  message(WARNING "MAWQUIZ_VIDEO_HOST is still the placeholder ${CPACK_MAWQUIZ_VIDEO_PLACEHOLDER}: "
                  "\"yes\" opens a dead address in this release. Set the host before packaging: "
                  "cmake --preset windows -DMAWQUIZ_VIDEO_HOST=<host>")
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND ${MAWQUIZ_STRIP_NONDETERMINISM} --type zip
                          --timestamp ${CPACK_MAWQUIZ_SOURCE_DATE_EPOCH} ${package}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "strip-nondeterminism failed on ${package}")
  endif()
endforeach()
