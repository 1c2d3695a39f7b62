// In a coverage build, where each program under test leaves its coverage data: in a folder of
// the user id it runs as, which that user may write whatever the test's folders allow, with
// libgcov's own messages in a file there rather than on the standard error that tests compare.
// In any other build, nothing.
#pragma once

#include <string>
#include <vector>

namespace mawtest {

// Adds the coverage settings to `env`, the environment of a program about to be started by the
// calling process, which already runs as the program's user id.
void addCoverageEnvironment(std::vector<std::string>& env);

}  // namespace mawtest
