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

add_library(mawquiz_test_support STATIC
  support/accounts.cpp support/background.cpp support/boundary.cpp support/coverage.cpp
  support/desktop.cpp support/files.cpp support/launch.cpp support/program.cpp support/run.cpp
  support/sandbox.cpp support/settings.cpp support/snapshot.cpp support/standin.cpp
  support/system-calls.cpp support/target.cpp support/terminal.cpp support/texts.cpp
  support/tracing.cpp support/whole-system.cpp support/wine.cpp support/workspace.cpp)
target_include_directories(mawquiz_test_support PUBLIC support helpers)
target_link_libraries(mawquiz_test_support PUBLIC GTest::gtest mawquiz_test_code
                                           PRIVATE mawquiz_warnings)
# GoogleTest's header and the standard library's heaviest ones, parsed once for all the test
# code rather than once for each of its files: they are a third of a test file's compile time.
# Every target of this folder that links mawquiz_test_code uses the same precompiled header
# (tests/CMakeLists.txt, at its end).
target_precompile_headers(mawquiz_test_support PRIVATE
  <gtest/gtest.h> <algorithm> <chrono> <filesystem> <fstream> <map> <optional> <sstream>
  <string> <string_view> <thread> <vector>)
target_compile_definitions(mawquiz_test_support PUBLIC
                           MAWQUIZ_VIDEO_HOST="${MAWQUIZ_VIDEO_HOST}")
if(MAWQUIZ_COVERAGE)
  # Where the programs under test leave their coverage data (cmake/coverage.cmake). Given to the
  # one file that reads them, so that the precompiled header is made with the flags that every
  # test target has.
  set_property(SOURCE support/coverage.cpp APPEND PROPERTY COMPILE_DEFINITIONS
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
                          support/files_test.cpp)
