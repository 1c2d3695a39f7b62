# The record of skips: one file for each test that a run of CTest skipped, named for the test,
# its name on the first line and its reason on the rest. The test that skips writes it: a
# GoogleTest case through support/skip.h, a part of the tests through mawquiz_skip
# (checks/common.cmake). The summary reads it (checks/skip-summary.cmake, the target
# test_summary; the coverage report too). Where CI is true a skip fails instead, and is not
# recorded.
set(MAWQUIZ_SKIP_RECORDS ${CMAKE_BINARY_DIR}/skip-records)

# CTest reads the TEST_INCLUDE_FILES of each folder whenever it starts, before it runs any test
# and whatever tests it then selects (-R, --rerun-failed): emptied there, the record holds the
# skips of the last run of CTest alone, as CTest's own log does. A test that asks CTest for the
# list of tests (checks.fence) sets MAWQUIZ_SKIP_RECORDS_KEPT, so that the run it is part of
# keeps what it recorded.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/skip-records-cleared.cmake
     "if(NOT DEFINED ENV{MAWQUIZ_SKIP_RECORDS_KEPT})\n"
     "  file(REMOVE_RECURSE [==[${MAWQUIZ_SKIP_RECORDS}]==])\n"
     "  file(MAKE_DIRECTORY [==[${MAWQUIZ_SKIP_RECORDS}]==])\n"
     "endif()\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES
             ${CMAKE_CURRENT_BINARY_DIR}/skip-records-cleared.cmake)

# The arguments that give a check script (checks/*.cmake) what mawquiz_skip needs to record a
# skip of the test `name`, in `result`.
function(mawquiz_skip_arguments name result)
  if(NOT name MATCHES "^[A-Za-z0-9._-]+$")
    # The record's file is named for the test as it is (support/skip.cpp).
    message(FATAL_ERROR "a test that may skip is named with letters, digits, '.', '-' and '_': \"${name}\"")
  endif()
  set(${result} -DSKIPPED_TEST=${name} -DSKIP_RECORDS=${MAWQUIZ_SKIP_RECORDS} PARENT_SCOPE)
endfunction()

# The test `name`, which says "skipped: <reason>" and is skipped, or fails where CI is true: a
# part of the tests that cannot run here.
function(mawquiz_skip_test name reason)
  mawquiz_skip_arguments(${name} recorded)
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} "-DREASON=${reason}" ${recorded}
                   -P ${PROJECT_SOURCE_DIR}/tests/checks/skip.cmake)
  set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "skipped: ")
endfunction()
