cmake_minimum_required(VERSION 3.25)
# The coverage report of a coverage build: gathers the data that the tests' runs left below
# DATA (one folder per user id, each mirroring the build tree BUILD), reports the lines and
# branches of the product's sources under SOURCE (quiz/, followup/, platform/) on the terminal
# and as HTML in REPORT, and fails when a line is neither run by a test nor marked
# GCOVR_EXCL_LINE (or inside GCOVR_EXCL_START/STOP) with its reason. Run as:
# cmake -DSOURCE=... -DBUILD=... -DDATA=... -DREPORT=... -DGCOVR=... -DGCOV=... -P coverage-report.cmake

# gcov reads each .gcda beside its .gcno: the build's notes go beside every run's data.
file(GLOB users LIST_DIRECTORIES true ${DATA}/uid-*)
set(lost "")
foreach(user IN LISTS users)
  file(GLOB_RECURSE counts RELATIVE ${user} ${user}/*.gcda)
  foreach(count IN LISTS counts)
    string(REGEX REPLACE "\\.gcda$" ".gcno" notes "${count}")
    if(NOT EXISTS ${BUILD}/${notes})
      message(FATAL_ERROR "${user}/${count}: no ${BUILD}/${notes} to read it with")
    endif()
    file(COPY_FILE ${BUILD}/${notes} ${user}/${notes} ONLY_IF_DIFFERENT)
  endforeach()
  # What libgcov could not write: counts lost (a run that may write no file at all loses its
  # data without a word, since it cannot write this either).
  if(EXISTS ${user}/libgcov-messages.txt)
    file(READ ${user}/libgcov-messages.txt messages)
    if(NOT messages STREQUAL "")
      string(APPEND lost "${messages}")
    endif()
  endif()
endforeach()
if(NOT lost STREQUAL "")
  message(WARNING "libgcov could not write the data of some runs:\n${lost}")
endif()

file(MAKE_DIRECTORY ${REPORT})
set(common --gcov-executable ${GCOV} --root ${SOURCE}
           --filter quiz/ --filter followup/ --filter platform/
           --exclude-unreachable-branches --exclude-throw-branches)
execute_process(
  COMMAND ${GCOVR} ${common} --json ${REPORT}/coverage.json
          --html-details ${REPORT}/index.html --html-title "MAWQUIZ: lines and branches run by the tests"
          --txt ${REPORT}/lines.txt --fail-under-line 100 ${BUILD}
  WORKING_DIRECTORY ${SOURCE}
  RESULT_VARIABLE gate)
file(READ ${REPORT}/lines.txt lines)
message("${lines}")
execute_process(
  COMMAND ${GCOVR} --root ${SOURCE} --add-tracefile ${REPORT}/coverage.json --branches
          --txt ${REPORT}/branches.txt
  WORKING_DIRECTORY ${SOURCE}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gcovr could not make the branch report")
endif()
file(READ ${REPORT}/branches.txt branches)
message("${branches}")
message("HTML report: ${REPORT}/index.html")
if(NOT gate EQUAL 0)
  message(FATAL_ERROR "Lines that no test runs (the Missing column above): run them in a test, "
                      "or, where no test can make that happen, mark each with "
                      "// GCOVR_EXCL_LINE and the reason on the same line")
endif()
