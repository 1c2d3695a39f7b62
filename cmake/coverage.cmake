# The coverage build (MAWQUIZ_COVERAGE, the coverage preset): the programs and the platform
# layer built with gcov's counters, the data of every run of the tests gathered, and a report of
# the product's lines and branches that fails on a line that no test runs and no mark excludes.
#
# Where the data goes: a program under test writes its counters (.gcda files) when it ends. The
# tests run the programs under other user ids, in fences whose home may hide the build tree, and
# the build tree may lie in a folder that those user ids cannot pass through. So each run writes
# into a folder of its own in the temporary folder that every run can write (GCOV_PREFIX, set by
# the tests' launch code, tests/support/coverage.cpp), with libgcov's own messages in a file
# there (GCOV_ERROR_FILE), never on the standard error that the tests compare. The tests gather
# each run's folder into coverage-data/runs/ when the test that made it ends; the report merges
# them and names every run that left no data.
#
# The Windows programs are measured too: the native coverage build makes an instrumented cross
# build of its own beside the release one (tests/legs/windows-coverage.cmake), which configures
# this file with MAWQUIZ_COVERAGE on and mingw-w64's GCC, and only the counters are added there.
option(MAWQUIZ_COVERAGE "Build the programs with gcov's counters and report what the tests run" OFF)
if(NOT MAWQUIZ_COVERAGE)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  message(FATAL_ERROR "MAWQUIZ_COVERAGE needs GCC (gcov)")
endif()
if(WIN32)
  # The instrumented cross build: counters in the measured targets, and in the programs what
  # writes them when a run ends through ExitProcess (cmake/coverage-runtime-win32.cpp). The
  # native build that made it runs the tests and reports.
  add_library(mawquiz_coverage_runtime OBJECT
              ${PROJECT_SOURCE_DIR}/cmake/coverage-runtime-win32.cpp)
  set(MAWQUIZ_COVERAGE_WRAPPED __imp_ExitProcess)
else()
  # What the programs of this build need so that every run's counts are written: the quiz's
  # before it replaces itself with the follow-up, a run's under a file size limit without a
  # signal, and a run's that a signal ends (cmake/coverage-runtime.cpp, itself not counted).
  add_library(mawquiz_coverage_runtime OBJECT ${PROJECT_SOURCE_DIR}/cmake/coverage-runtime.cpp)
  set(MAWQUIZ_COVERAGE_WRAPPED execv)
endif()

# Counters in `target`, and libgcov for whatever links it; in a program, the runtime above and
# the call that it wraps.
function(mawquiz_measure_coverage target)
  target_compile_options(${target} PRIVATE --coverage)
  target_link_options(${target} PUBLIC --coverage)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:mawquiz_coverage_runtime>)
    target_link_options(${target} PRIVATE -Wl,--wrap=${MAWQUIZ_COVERAGE_WRAPPED})
  endif()
endfunction()
if(WIN32)
  return()
endif()

set(MAWQUIZ_COVERAGE_DATA ${CMAKE_BINARY_DIR}/coverage-data)
set(MAWQUIZ_COVERAGE_REPORT ${CMAKE_BINARY_DIR}/coverage)

# Every build starts the counts afresh: the data of older objects would not match the new ones.
add_custom_target(coverage_reset ALL
  COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DDATA=${MAWQUIZ_COVERAGE_DATA}
          -P ${PROJECT_SOURCE_DIR}/cmake/coverage-reset.cmake
  COMMENT "Clearing the coverage data of earlier runs"
  VERBATIM)

find_program(MAWQUIZ_GCOVR NAMES gcovr)
string(REGEX MATCH "^[0-9]+" gcc_major "${CMAKE_CXX_COMPILER_VERSION}")
find_program(MAWQUIZ_GCOV NAMES gcov-${gcc_major} gcov)
find_program(MAWQUIZ_GCOV_TOOL NAMES gcov-tool-${gcc_major} gcov-tool)
if(NOT MAWQUIZ_GCOVR OR NOT MAWQUIZ_GCOV OR NOT MAWQUIZ_GCOV_TOOL)
  message(FATAL_ERROR "MAWQUIZ_COVERAGE needs gcovr, gcov and gcov-tool: install gcovr")
endif()

# The report, after the tests have run (the coverage-report build preset). What it knows of the
# Windows leg's build (or why there is none), the tests' CMake code writes into this file.
set(MAWQUIZ_COVERAGE_WINDOWS ${CMAKE_BINARY_DIR}/coverage-windows.cmake)
add_custom_target(coverage_report
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DBUILD=${CMAKE_BINARY_DIR}
          -DDATA=${MAWQUIZ_COVERAGE_DATA} -DREPORT=${MAWQUIZ_COVERAGE_REPORT}
          -DGCOVR=${MAWQUIZ_GCOVR} -DGCOV=${MAWQUIZ_GCOV} -DGCOV_TOOL=${MAWQUIZ_GCOV_TOOL}
          -DWINDOWS=${MAWQUIZ_COVERAGE_WINDOWS}
          -P ${PROJECT_SOURCE_DIR}/cmake/coverage-report.cmake
  USES_TERMINAL
  VERBATIM)
