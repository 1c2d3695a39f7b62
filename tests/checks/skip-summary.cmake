cmake_minimum_required(VERSION 3.25)
# Lists every test that the last CTest run in the build folder skipped, each with its reason,
# from the record of skips, RECORDS (tests/cmake/skips.cmake): a file for each skipped test, its
# name on the first line and its reason on the rest, as the test wrote them. CTest empties the
# record whenever it starts. Lists, and fails nothing: where CI is true a skip has failed its
# test already. Run as: cmake -DRECORDS=<build>/skip-records -P skip-summary.cmake
if(NOT IS_DIRECTORY "${RECORDS}")
  message("No tests have run in this build folder yet (no ${RECORDS}): run the tests first.")
  return()
endif()

# The records' files are named for their tests: in the tests' order.
file(GLOB records LIST_DIRECTORIES false "${RECORDS}/*")
list(LENGTH records count)
if(count EQUAL 0)
  message("No test was skipped.")
  return()
endif()

set(listing "")
foreach(record IN LISTS records)
  file(READ "${record}" text)
  string(STRIP "${text}" text)
  # The name, and each line of the reason below it, indented.
  string(REPLACE "\n" "\n    " text "${text}")
  string(APPEND listing "  ${text}\n")
endforeach()
message("Skipped tests: ${count}, each with its reason (from ${RECORDS}):\n${listing}")
