# What the suites of both legs build on: GoogleTest, the test support library, and the tests
# that hold for every build (each leg runs them against its own programs).
find_package(GTest REQUIRED)
include(GoogleTest)

add_library(mawquiz_test_support STATIC
  support/accounts.cpp support/background.cpp support/boundary.cpp support/coverage.cpp
  support/desktop.cpp support/files.cpp support/launch.cpp support/proc.cpp support/program.cpp
  support/run.cpp support/sandbox.cpp support/sandbox-probes.cpp support/settings.cpp
  support/snapshot.cpp support/standin.cpp support/system-calls.cpp support/target.cpp
  support/terminal.cpp support/texts.cpp support/tracing.cpp support/whole-system.cpp
  support/wine.cpp support/workspace.cpp)
target_include_directories(mawquiz_test_support PUBLIC support helpers)
target_link_libraries(mawquiz_test_support PUBLIC GTest::gtest PRIVATE mawquiz_warnings)
target_compile_definitions(mawquiz_test_support PUBLIC
                           MAWQUIZ_VIDEO_HOST="${MAWQUIZ_VIDEO_HOST}")
if(MAWQUIZ_COVERAGE)
  # Where the programs under test leave their coverage data (cmake/coverage.cmake).
  target_compile_definitions(mawquiz_test_support PRIVATE
                             MAWQUIZ_COVERAGE_DATA="${MAWQUIZ_COVERAGE_DATA}"
                             MAWQUIZ_COVERAGE_BUILD="${CMAKE_BINARY_DIR}")
endif()

# Tests that hold for every build, run once against each.
set(MAWQUIZ_COMMON_TESTS quiz_test.cpp followup_test.cpp fuzz_test.cpp)
# The support's own tests, beside what they test; the native leg runs them.
set(MAWQUIZ_SUPPORT_TESTS support/run_test.cpp support/sandbox_test.cpp
                          support/snapshot_test.cpp support/texts_test.cpp
                          support/files_test.cpp)
