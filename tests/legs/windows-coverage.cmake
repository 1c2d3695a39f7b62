# The Windows leg of a coverage build: an instrumented cross build of its own (a Debug build with
# mingw-w64's gcov counters), beside the release cross build that the rest of the leg checks, so
# that the release build still holds what ships. The Wine suites of a coverage build run this
# one's executables (windows.cmake reads MAWQUIZ_WINDOWS_TESTED_FILES and _BUILD); the report
# reads their data with mingw-w64's gcov. What the report needs to know of it, or why there is no
# Windows data, goes into MAWQUIZ_COVERAGE_WINDOWS (cmake/coverage.cmake).
include(${PROJECT_SOURCE_DIR}/cmake/find-mingw.cmake)
include(${PROJECT_SOURCE_DIR}/cmake/find-wine.cmake)
find_program(MAWQUIZ_MINGW_GCOV NAMES ${MAWQUIZ_MINGW_TRIPLET}-gcov-posix ${MAWQUIZ_MINGW_TRIPLET}-gcov)
find_program(MAWQUIZ_MINGW_GCOV_TOOL NAMES ${MAWQUIZ_MINGW_TRIPLET}-gcov-tool-posix
                                           ${MAWQUIZ_MINGW_TRIPLET}-gcov-tool)

set(windows_coverage_hint
    "Windows code not measured: install g++-mingw-w64-x86-64-posix (its gcov) and wine64")
if(MAWQUIZ_WINDOWS_LEG STREQUAL "OFF")
  # Asked for: said as the skips are, and a failure where CI is true.
  mawquiz_skip_test(coverage.windows.unavailable
                    "Windows code not measured: MAWQUIZ_WINDOWS_TESTS is ${MAWQUIZ_WINDOWS_TESTS}")
  set(windows_coverage_found FALSE)
  set(windows_coverage_hint "MAWQUIZ_WINDOWS_TESTS is ${MAWQUIZ_WINDOWS_TESTS}")
else()
  mawquiz_require(coverage.windows.unavailable windows "${windows_coverage_hint}"
                  windows_coverage_found MAWQUIZ_MINGW_CXX MAWQUIZ_MINGW_WINDRES MAWQUIZ_WINE
                  MAWQUIZ_WINESERVER MAWQUIZ_MINGW_GCOV MAWQUIZ_MINGW_GCOV_TOOL)
endif()
if(NOT windows_coverage_found)
  file(WRITE ${MAWQUIZ_COVERAGE_WINDOWS}
       "set(WINDOWS_UNMEASURED [==[${windows_coverage_hint}]==])\n")
  return()
endif()

set(windows_coverage_dir ${CMAKE_BINARY_DIR}/windows-coverage)
set(MAWQUIZ_WINDOWS_TESTED_FILES ${windows_coverage_dir}/mawquiz-files-Debug.txt)
set(MAWQUIZ_WINDOWS_TESTED_BUILD mawquiz_windows_coverage)
mawquiz_cross_build(mawquiz_windows_coverage ${windows_coverage_dir} Debug -DMAWQUIZ_COVERAGE=ON)
file(WRITE ${MAWQUIZ_COVERAGE_WINDOWS}
     "set(WINDOWS_BUILD [==[${windows_coverage_dir}]==])\n"
     "set(WINDOWS_GCOV [==[${MAWQUIZ_MINGW_GCOV}]==])\n"
     "set(WINDOWS_GCOV_TOOL [==[${MAWQUIZ_MINGW_GCOV_TOOL}]==])\n")
