# What the suites of both legs build on: GoogleTest, the test support library, and the tests
# that hold for every build (each leg runs them against its own programs).
find_package(GTest REQUIRED)
include(GoogleTest)

# The test code is built to build quickly, not to run quickly: its cases wait on the programs
# and on Wine, not on their own code, and -O3 doubles the time to compile a GoogleTest file.
# -Og, not -O0, so that the warnings of the optimizer's flow analysis still see the tests'
# code in the build that CI makes with warnings as errors. The programs and the helpers keep
# the build's own flags.
add_library(mawquiz_test_code INTERFACE)
target_compile_options(mawquiz_test_code INTERFACE
                       $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-Og>)

# GoogleTest's header and the standard library's heaviest ones, parsed once for all the test
# code rather than once for each of its files: they are a third of a test file's compile time.
# Every target of this folder that links mawquiz_test_code or the support uses this target's
# precompiled header (tests/CMakeLists.txt, at its end). GCC takes a precompiled header only
# where each macro defined when it was made is defined alike, so this target has no
# definitions but GoogleTest's own, which every test target has too.
add_library(mawquiz_test_headers OBJECT support/test-headers.cpp)
target_link_libraries(mawquiz_test_headers PRIVATE GTest::gtest mawquiz_test_code
                                                   mawquiz_warnings)
target_precompile_headers(mawquiz_test_headers PRIVATE
  <gtest/gtest.h> <algorithm> <chrono> <filesystem> <fstream> <map> <optional> <sstream>
  <string> <string_view> <thread> <vector>)

# The support that both legs' tests build on. What differs between the legs is each leg's own:
# its target-*.cpp (support/target.h), and for the Windows leg the Wine support
# (mawquiz_wine_support, legs/windows.cmake), which the native test program never links.
add_library(mawquiz_test_support STATIC
  support/accounts.cpp support/background.cpp support/boundary.cpp support/coverage.cpp
  support/desktop.cpp support/files.cpp support/launch.cpp
  support/output-record.cpp support/proc.cpp support/program.cpp support/run.cpp
  support/sandbox.cpp support/sandbox-probes.cpp support/settings.cpp support/skip.cpp
  support/snapshot.cpp
  support/standin.cpp
  support/system-calls.cpp support/target.cpp support/terminal.cpp support/texts.cpp
  support/tracing.cpp support/whole-system.cpp support/workspace.cpp)
target_include_directories(mawquiz_test_support PUBLIC support helpers)
target_link_libraries(mawquiz_test_support PUBLIC GTest::gtest mawquiz_test_code
                                           PRIVATE mawquiz_warnings)
target_compile_definitions(mawquiz_test_support PUBLIC
                           MAWQUIZ_VIDEO_HOST="${MAWQUIZ_VIDEO_HOST}")
# strace, for the tests that make a system call fail, wait or be signalled at a named call
# (support/tracing.h). Each leg requires it where it states what it needs; without it, those
# tests are skipped with the reason.
find_program(MAWQUIZ_STRACE NAMES strace)
target_compile_definitions(mawquiz_test_support PRIVATE
                           MAWQUIZ_STRACE="$<$<BOOL:${MAWQUIZ_STRACE}>:${MAWQUIZ_STRACE}>")
# Where the tests record every line that the programs print (support/output-record.h), for
# texts.recorded-lines.
set(MAWQUIZ_OUTPUT_RECORDS ${CMAKE_CURRENT_BINARY_DIR}/output-records)
target_compile_definitions(mawquiz_test_support PRIVATE
                           MAWQUIZ_OUTPUT_RECORDS="${MAWQUIZ_OUTPUT_RECORDS}")
# Where a test that skips records it, for the summary (cmake/skips.cmake).
target_compile_definitions(mawquiz_test_support PRIVATE
                           MAWQUIZ_SKIP_RECORDS="${MAWQUIZ_SKIP_RECORDS}")
# A sanitized build's programs write the sanitizer's own lines to their standard error too.
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
  target_compile_definitions(mawquiz_test_support PRIVATE MAWQUIZ_SANITIZED)
endif()
if(MAWQUIZ_COVERAGE)
  # Where the programs under test leave their coverage data (cmake/coverage.cmake).
  target_compile_definitions(mawquiz_test_support PRIVATE
                             MAWQUIZ_COVERAGE_DATA="${MAWQUIZ_COVERAGE_DATA}"
                             MAWQUIZ_COVERAGE_BUILD="${CMAKE_BINARY_DIR}")
endif()

# Tests that hold for every build, run once against each. They reach the programs through
# target.h alone, so they are compiled once, and each leg's suites link the same objects
# (mawquiz_common_tests) with their own target-*.cpp.
set(MAWQUIZ_COMMON_TESTS quiz_test.cpp followup_test.cpp fuzz_test.cpp)
add_library(mawquiz_common_tests OBJECT ${MAWQUIZ_COMMON_TESTS})
target_link_libraries(mawquiz_common_tests PUBLIC mawquiz_test_support PRIVATE mawquiz_warnings)
# The support's own tests, beside what they test; the native leg runs them.
set(MAWQUIZ_SUPPORT_TESTS support/run_test.cpp support/sandbox_test.cpp
                          support/snapshot_test.cpp support/texts_test.cpp
                          support/files_test.cpp support/skip_test.cpp)
# The record of skips' test runs the scripts that write and read it as CTest runs them.
set_source_files_properties(support/skip_test.cpp PROPERTIES COMPILE_DEFINITIONS
  "MAWQUIZ_CMAKE_COMMAND=\"${CMAKE_COMMAND}\";MAWQUIZ_CHECKS=\"${CMAKE_CURRENT_SOURCE_DIR}/checks\";MAWQUIZ_SKIP_RECORDS=\"${MAWQUIZ_SKIP_RECORDS}\"")

# The tests' texts for the checks that read them, the check of what the programs printed in the
# tests (checks/texts-tool.cpp), and the check of the documents' words (checks/same-words.cpp).
add_executable(texts_tool checks/texts-tool.cpp checks/same-words.cpp)
target_link_libraries(texts_tool PRIVATE mawquiz_test_support mawquiz_warnings)

# Every line that the programs print in a run of the tests is one of texts.*: the tests record
# them (support/output-record.h), and this check reads the records once the tests are done.
# Every test that runs the programs requires the fixture texts.records, so CTest empties the
# records before them and checks what they recorded after them, for a whole run or for a
# selection (-R). Run alone, the check reads the records of the last run.
add_test(NAME texts.records-cleared
         COMMAND ${CMAKE_COMMAND} -E rm -rf ${MAWQUIZ_OUTPUT_RECORDS})
add_test(NAME texts.recorded-lines
         COMMAND texts_tool check-records ${MAWQUIZ_OUTPUT_RECORDS})
set_tests_properties(texts.records-cleared PROPERTIES FIXTURES_SETUP texts.records)
set_tests_properties(texts.recorded-lines PROPERTIES FIXTURES_CLEANUP texts.records)
