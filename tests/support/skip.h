// The one rule of skipping: a test that cannot run on this machine (no namespaces, no strace,
// no Wine) is skipped with its reason shown, and fails instead where nothing may be skipped (CI
// set to a true value, settings.h).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "settings.h"

namespace mawtest {

// Skips the current test with `reason` shown, or fails it where nothing may be skipped.
#define MAWTEST_SKIP_OR_FAIL(reason)                                               \
    do {                                                                           \
        const std::string mawtestReason = (reason);                                \
        if (::mawtest::everythingRequired()) {                                     \
            FAIL() << "cannot run here, and CI allows no skip: " << mawtestReason; \
        }                                                                          \
        GTEST_SKIP() << mawtestReason;                                             \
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
