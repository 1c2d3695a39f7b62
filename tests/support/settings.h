// What the tests read from their environment: whether this is CI, where nothing may be
// skipped (skip.h acts on it), and numeric settings, each read whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mawtest {

// Whether `value` is true as CMake reads a constant: 1, ON, YES, TRUE, Y or a number other than
// 0, in any case. The presets read CI by the same rule.
bool cmakeTrue(std::string_view value);

// True when this run must not skip anything: CI is set to a true value.
bool everythingRequired();

// The environment variable `name` as a whole unsigned decimal number: `fallback` when it is
// unset or empty, nothing when it holds anything else ("abc", "3oo", "-1").
std::optional<std::uint64_t> numberSetting(const char* name, std::uint64_t fallback);

}  // namespace mawtest
