// The one rule of skipping: a test that cannot run on this machine (no namespaces, no strace,
// no Wine) is skipped with its reason shown, and fails instead where nothing may be skipped (CI
// set to a true value, settings.h). Each skip is written into the record of skips, which the
// summary of a run lists (tests/cmake/skips.cmake): never skip with GTEST_SKIP alone.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "settings.h"

namespace mawtest {

// Writes the skip of the test `test` (its name as CTest runs it) with `reason` into the record
// of skips in `folder`: the file named for the test, its name on the first line and the reason
// below. A file that cannot be written fails the test.
void writeSkipRecord(const std::filesystem::path& folder, const std::string& test,
                     const std::string& reason);

// Writes the skip of the current test into the build's record of skips, under its name in
// CTest: MAWQUIZ_CTEST_PREFIX (the TEST_PREFIX of its gtest_discover_tests, set in its
// environment there) and the suite and case as GoogleTest names them.
void recordSkip(const std::string& reason);

// Skips the current test with `reason` shown and recorded, whether or not CI is true: for a case
// that the run's own settings leave nothing to check.
#define MAWTEST_SKIP(reason)                         \
    do {                                             \
        const std::string mawtestSkipped = (reason); \
        ::mawtest::recordSkip(mawtestSkipped);       \
        GTEST_SKIP() << mawtestSkipped;              \
    } while (0)

// Skips the current test with `reason` shown and recorded, or fails it where nothing may be
// skipped.
#define MAWTEST_SKIP_OR_FAIL(reason)                                               \
    do {                                                                           \
        const std::string mawtestReason = (reason);                                \
        if (::mawtest::everythingRequired()) {                                     \
            FAIL() << "cannot run here, and CI allows no skip: " << mawtestReason; \
        }                                                                          \
        MAWTEST_SKIP(mawtestReason);                                               \
    } while (0)

// Skips the current test, or fails it where nothing may be skipped, when `unavailable` (one
// of the ...Unavailable() checks) gives a reason.
#define MAWTEST_REQUIRE(unavailable)                      \
    do {                                                  \
        const std::string mawtestMissing = (unavailable); \
        if (!mawtestMissing.empty()) {                    \
            MAWTEST_SKIP_OR_FAIL(mawtestMissing);         \
        }                                                 \
    } while (0)

}  // namespace mawtest
