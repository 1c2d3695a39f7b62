// In a coverage build, where each run of a program under test leaves its coverage data: a
// folder of its own in the temporary folder, which the run may write whatever its user id,
// namespace or mounts, with libgcov's own messages in a file there rather than on the standard
// error that tests compare. When the test ends, each of its runs' folders is gathered into the
// build tree with the test's name and the command, for the report, which names every run that
// left no data. In any other build, nothing.
#pragma once

#include <string>
#include <vector>

#include "sandbox.h"

namespace mawtest {

// A run of `argv` as it is to be started: in a coverage build, a run of either program (natively
// or under Wine, as argv names it) gets its folder, its settings in `env`, and the folder kept
// reachable in its fence (`sandbox`). Anything else is left as it is.
void measureCoverage(const std::vector<std::string>& argv, std::vector<std::string>& env,
                     Sandbox& sandbox);

// The last run started is made again, after `fault` (a fault of the surroundings): the report
// names that try apart, since it may have left no data.
void noteCoverageRetry(const std::string& fault);

}  // namespace mawtest
