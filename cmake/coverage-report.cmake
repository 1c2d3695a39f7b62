cmake_minimum_required(VERSION 3.25)
# The coverage report of a coverage build. The tests gather the data of their runs into
# DATA/runs/<test>.<id>/: run.txt (the test, its test executable, the command, whether it names
# either program, a retry), libgcov's messages, and the .gcda files in the layout of the build
# tree BUILD, the Windows build's below windows-coverage/. This script
# - names every run of either program that left no data, or whose data libgcov could not write,
#   with its test. A
#   loss outside the rows that may lose their data (below, and in docs/testing.md) is an error
#   of its own: the figures would then blame the tests for data that was lost;
# - merges the runs' data of each leg (gcov-tool merge) and reports, with gcovr, the lines and
#   branches of quiz/, followup/ and platform/ that each leg ran (mingw-w64's gcov reads the
#   Windows leg's), then both legs together, on the terminal and as HTML in REPORT;
# - fails when a line is run by neither leg and not marked GCOVR_EXCL_LINE (or inside
#   GCOVR_EXCL_START/STOP) with its reason: the gate. platform-win32.cpp and save-win32.cpp are
#   built by the Windows leg alone, the POSIX platform files by the native leg alone.
# WINDOWS is a file that sets WINDOWS_BUILD, WINDOWS_GCOV and WINDOWS_GCOV_TOOL, or
# WINDOWS_UNMEASURED, the reason why the Windows leg is not measured. Run as:
# cmake -DSOURCE=... -DBUILD=... -DDATA=... -DREPORT=... -DGCOVR=... -DGCOV=... -DGCOV_TOOL=...
#       -DWINDOWS=... -P coverage-report.cmake

# The rows that may leave no data, by their test's name in either leg, each with why
# (docs/testing.md, Coverage, lists them too):
set(may_lose
    # a file size limit (of 0, or below the line): libgcov cannot write its data
    "^Table/FollowUpDiskFull\\."
    "^Table/SaveFileSizeSignal\\..*/SentBeforeAWritePastTheLimit"
    "^Table/SaveAccess\\..*/ASizeLimit"
    # SIGKILL at each step of the save: nothing runs after it
    "^Table/SaveKilled\\."
    # signals 32 and 33, which the C library keeps for itself and lets no handler of its
    # sigaction take: their default action ends the run
    "^Table/SaveSignalled\\..*/(InPlace)?Signal3[23]")

include(${WINDOWS})

file(GLOB runs LIST_DIRECTORIES true ${DATA}/runs/*)
set(native_runs "")
set(windows_runs "")
set(expected_losses "")
set(losses "")
foreach(run IN LISTS runs)
  if(NOT IS_DIRECTORY ${run})
    continue()
  endif()
  set(test "(unknown)")
  set(command "")
  set(retried "")
  set(binary "(unknown)")
  set(of_a_program yes)
  if(EXISTS ${run}/run.txt)
    file(STRINGS ${run}/run.txt fields)
    foreach(field IN LISTS fields)
      if(field MATCHES "^test: (.*)$")
        set(test "${CMAKE_MATCH_1}")
      elseif(field MATCHES "^command: (.*)$")
        set(command "${CMAKE_MATCH_1}")
      elseif(field MATCHES "^retried: (.+)$")
        set(retried "${CMAKE_MATCH_1}")
      elseif(field MATCHES "^in: (.*)$")
        set(binary "${CMAKE_MATCH_1}")
      elseif(field MATCHES "^of a program: (.*)$")
        set(of_a_program "${CMAKE_MATCH_1}")
      endif()
    endforeach()
  endif()
  # The test, and the test executable that it is of.
  set(ctest_name "${test} (${binary})")
  # A data file that libgcov made but could not write (under a file size limit) is empty: no data.
  file(GLOB_RECURSE counts ${run}/*.gcda)
  set(empty "")
  foreach(count IN LISTS counts)
    file(SIZE ${count} size)
    if(size EQUAL 0)
      file(REMOVE ${count})
      set(empty " (libgcov made empty data files)")
    endif()
  endforeach()
  file(GLOB_RECURSE native_counts ${run}/CMakeFiles/*.gcda)
  file(GLOB_RECURSE windows_counts ${run}/windows-coverage/*.gcda)
  if(native_counts)
    list(APPEND native_runs ${run})
  endif()
  if(windows_counts)
    list(APPEND windows_runs ${run})
  endif()
  set(problem "")
  if(EXISTS ${run}/gathering-failed.txt)
    file(READ ${run}/gathering-failed.txt failure)
    string(STRIP "${failure}" failure)
    set(problem "its folder could not be gathered (${failure})")
  elseif(NOT native_counts AND NOT windows_counts AND of_a_program STREQUAL "yes")
    set(problem "no data${empty}")
  endif()
  if(EXISTS ${run}/libgcov-messages.txt)
    file(READ ${run}/libgcov-messages.txt messages)
    string(STRIP "${messages}" messages)
    if(NOT messages STREQUAL "")
      string(REPLACE "\n" "\n      " messages "${messages}")
      string(APPEND problem "${problem}; libgcov: ${messages}")
    endif()
  endif()
  if(problem STREQUAL "")
    continue()
  endif()
  set(line "  ${ctest_name}: ${problem}\n    ${command}\n")
  set(expected FALSE)
  if(NOT retried STREQUAL "")
    # A try that the platform's own fault ended, made again.
    set(expected TRUE)
    set(line "  ${ctest_name}: ${problem} (a try retried after \"${retried}\")\n    ${command}\n")
  endif()
  foreach(pattern IN LISTS may_lose)
    if("${test}" MATCHES "${pattern}")
      set(expected TRUE)
    endif()
  endforeach()
  if(expected)
    string(APPEND expected_losses "${line}")
  else()
    string(APPEND losses "${line}")
  endif()
endforeach()
list(LENGTH runs run_count)
list(LENGTH native_runs native_count)
list(LENGTH windows_runs windows_count)
message("Runs of the programs: ${run_count}; with native data: ${native_count}; "
        "with Windows data: ${windows_count}")
if(NOT expected_losses STREQUAL "")
  message("Runs that may leave no data, and left none or not all (their lines are run by other "
          "tests too):\n${expected_losses}")
endif()

# Each leg's data merged into one tree, with the build's notes beside it, for gcov. A run's data
# file that the tree lacks yet is copied in; the others are merged by gcov-tool, from a folder
# that holds only those (gcov-tool drops a folder that the tree it merges into lacks).
function(merge_leg leg tool subfolder notes_build)
  set(merged ${DATA}/merged-${leg})
  set(both ${DATA}/merging-${leg})
  file(REMOVE_RECURSE ${merged})
  file(MAKE_DIRECTORY ${merged})
  foreach(run IN LISTS ARGN)
    file(GLOB_RECURSE counts RELATIVE ${run}/${subfolder} ${run}/${subfolder}/*.gcda)
    file(REMOVE_RECURSE ${both})
    set(to_merge FALSE)
    foreach(count IN LISTS counts)
      if(EXISTS ${merged}/${count})
        get_filename_component(folder ${both}/${count} DIRECTORY)
        file(COPY ${run}/${subfolder}/${count} DESTINATION ${folder})
        set(to_merge TRUE)
      else()
        get_filename_component(folder ${merged}/${count} DIRECTORY)
        file(COPY ${run}/${subfolder}/${count} DESTINATION ${folder})
      endif()
    endforeach()
    if(NOT to_merge)
      continue()
    endif()
    execute_process(COMMAND ${tool} merge ${both} ${merged} -o ${merged}
                    RESULT_VARIABLE status ERROR_VARIABLE error OUTPUT_QUIET)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "gcov-tool could not merge the data of ${run}: ${error}")
    endif()
  endforeach()
  file(REMOVE_RECURSE ${both})
  file(GLOB_RECURSE counts RELATIVE ${merged} ${merged}/*.gcda)
  foreach(count IN LISTS counts)
    string(REGEX REPLACE "\\.gcda$" ".gcno" notes "${count}")
    if(NOT EXISTS ${notes_build}/${subfolder}/${notes})
      message(FATAL_ERROR "${merged}/${count}: no ${notes_build}/${subfolder}/${notes} to read it with")
    endif()
    file(COPY_FILE ${notes_build}/${subfolder}/${notes} ${merged}/${notes})
  endforeach()
endfunction()

file(MAKE_DIRECTORY ${REPORT})
set(common --root ${SOURCE} --filter quiz/ --filter followup/ --filter platform/
           --exclude-unreachable-branches --exclude-throw-branches)

# One leg's report: its JSON for the whole, and its lines and branches on the terminal.
function(report_leg leg title gcov)
  execute_process(
    COMMAND ${GCOVR} ${common} --gcov-executable ${gcov} --json ${REPORT}/${leg}.json
            --txt ${REPORT}/${leg}-lines.txt ${DATA}/merged-${leg}
    WORKING_DIRECTORY ${SOURCE} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gcovr could not read the ${title}'s data")
  endif()
  execute_process(
    COMMAND ${GCOVR} --root ${SOURCE} --add-tracefile ${REPORT}/${leg}.json --branches
            --txt ${REPORT}/${leg}-branches.txt
    WORKING_DIRECTORY ${SOURCE} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gcovr could not make the ${title}'s branch report")
  endif()
  file(READ ${REPORT}/${leg}-lines.txt lines)
  file(READ ${REPORT}/${leg}-branches.txt branches)
  message("== ${title}: lines\n${lines}\n== ${title}: branches\n${branches}")
endfunction()

# The parser's unit test (native.Table/UserDirsLine.*) links the platform layer itself: its data
# lies in the build tree.
file(GLOB_RECURSE own_counts ${BUILD}/CMakeFiles/*.gcda)
if(own_counts)
  list(APPEND native_runs ${BUILD})
endif()

set(tracefiles "")
if(native_runs)
  merge_leg(native ${GCOV_TOOL} CMakeFiles ${BUILD} ${native_runs})
  report_leg(native "The native leg" ${GCOV})
  list(APPEND tracefiles --add-tracefile ${REPORT}/native.json)
endif()
if(DEFINED WINDOWS_UNMEASURED)
  message(WARNING "platform/platform-win32.cpp and platform/save-win32.cpp are not measured, "
                  "and not gated: ${WINDOWS_UNMEASURED}")
elseif(windows_runs)
  merge_leg(windows ${WINDOWS_GCOV_TOOL} windows-coverage/CMakeFiles ${BUILD} ${windows_runs})
  report_leg(windows "The Windows leg, under Wine" ${WINDOWS_GCOV})
  list(APPEND tracefiles --add-tracefile ${REPORT}/windows.json)
endif()

# Data lost where it should not be: the figures would say nothing of the tests.
set(missing_legs "")
if(NOT native_runs)
  string(APPEND missing_legs "  the native leg left no data at all\n")
endif()
if(NOT DEFINED WINDOWS_UNMEASURED AND NOT windows_runs)
  string(APPEND missing_legs "  the Windows leg left no data at all (did the windows.<Suite>.<Case> cases run?)\n")
endif()
if(NOT losses STREQUAL "" OR NOT missing_legs STREQUAL "")
  message(FATAL_ERROR "Coverage data was lost, so the figures above are short by what these "
                      "runs did, which is no fault of the tests:\n${missing_legs}${losses}"
                      "Find why their data was not written (their folders are kept in "
                      "${DATA}/runs), or, where a row can write none, list it in "
                      "cmake/coverage-report.cmake and in docs/testing.md with why.")
endif()

# The gate, for both legs together: each line run by either, or marked.
execute_process(
  COMMAND ${GCOVR} --root ${SOURCE} ${tracefiles} --txt ${REPORT}/lines.txt
          --html-details ${REPORT}/index.html
          --html-title "MAWQUIZ: lines and branches run by the tests, natively and under Wine"
          --fail-under-line 100
  WORKING_DIRECTORY ${SOURCE}
  RESULT_VARIABLE gate)
file(READ ${REPORT}/lines.txt lines)
message("== Both legs together: lines (the gate)\n${lines}")
message("HTML report: ${REPORT}/index.html")
if(NOT gate EQUAL 0)
  # Tests that were skipped here ran none of their lines: those may be the missing ones.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DRECORDS=${BUILD}/skip-records
            -P ${SOURCE}/tests/checks/skip-summary.cmake
    ERROR_VARIABLE skips)
  if(skips MATCHES "^Skipped tests: ")
    message(FATAL_ERROR "Lines that no test ran here (the Missing column above), while tests "
                        "that may run them were skipped, so the figures are short by what "
                        "those would have run. Run the workflow where they can run (docs/"
                        "testing.md, What runs where) before adding tests or marks.\n${skips}")
  endif()
  message(FATAL_ERROR "Lines that no test runs (the Missing column above): run them in a test, "
                      "or, where no test can make that happen, mark each with "
                      "// GCOVR_EXCL_LINE and the reason on the same line")
endif()
