// The record of every line that either program prints in a run on pipes: appended, with the
// test that ran it, to a file of this test process in the build tree, for the check that each
// such line is one of texts.* (texts.recorded-lines, tests/checks/texts-tool.cpp).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mawtest {

// Appends the lines that a run printed, `out` and `err`, to the record when the run's command,
// `argv` with the environment `env`, ran MAWQUIZ or MAWQUIZ_PART2. Its standard error is left
// out where another program writes there too: valgrind, or Wine with a trace of its own asked
// for; in a sanitized build, so are the sanitizer's own lines.
void recordOutput(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  std::string_view out, std::string_view err);

}  // namespace mawtest
