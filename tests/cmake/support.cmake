# What the suites of both legs build on: GoogleTest, the test support library, and the tests
# that hold for every build (each leg runs them against its own programs).
find_package(GTest REQUIRED)
include(GoogleTest)

add_library(mawquiz_test_support STATIC
  support/accounts.cpp support/background.cpp support/boundary.cpp support/coverage.cpp
  support/desktop.cpp support/file-access.cpp support/files.cpp support/launch.cpp
  support/output-record.cpp support/proc.cpp support/program.cpp support/run.cpp
  support/sandbox.cpp support/sandbox-probes.cpp support/settings.cpp support/snapshot.cpp
  support/standin.cpp
  support/system-calls.cpp support/target.cpp support/terminal.cpp support/texts.cpp
  support/tracing.cpp support/whole-system.cpp support/wine.cpp support/workspace.cpp)
target_include_directories(mawquiz_test_support PUBLIC support helpers)
target_link_libraries(mawquiz_test_support PUBLIC GTest::gtest PRIVATE mawquiz_warnings)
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

# Tests that hold for every build, run once against each.
set(MAWQUIZ_COMMON_TESTS quiz_test.cpp followup_test.cpp fuzz_test.cpp)
# The support's own tests, beside what they test; the native leg runs them.
set(MAWQUIZ_SUPPORT_TESTS support/run_test.cpp support/sandbox_test.cpp
                          support/snapshot_test.cpp support/texts_test.cpp
                          support/files_test.cpp)

# The tests' texts for the checks that read them, and the check of what the programs printed
# in the tests (checks/texts-tool.cpp).
add_executable(texts_tool checks/texts-tool.cpp)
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
