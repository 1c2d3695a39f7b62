// In a coverage build, where each run of a program under test leaves its coverage data: a
// folder of its own in the temporary folder, which the run may write whatever its user id,
// namespace or mounts, with libgcov's own messages in a file there rather than on the standard
// error that tests compare. When the test ends, each of its runs' folders is gathered into the
// build tree with the test's name and the command, for the report, which names every run that
// left no data. In any other build, nothing.
#pragma once

#include <string>

#include "program.h"

namespace mawtest {

// `program` as it is to be started: in a coverage build, a run of either program (natively or
// under Wine, as argv names it) gets its folder, its settings in the environment, and the folder
// kept reachable in its fence. Anything else is left as it is.
Program withCoverage(const Program& program);

// The last run started is made again, after `fault` (a fault of the surroundings): the report
// names that try apart, since it may have left no data.
void noteCoverageRetry(const std::string& fault);

}  // namespace mawtest
