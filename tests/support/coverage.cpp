#include "coverage.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

namespace mawtest {

#if defined(MAWQUIZ_COVERAGE_DATA)
void addCoverageEnvironment(std::vector<std::string>& env) {
    // The build tree's path is stripped from each data file's path, so that the folder mirrors
    // the build tree.
    constexpr std::string_view build = MAWQUIZ_COVERAGE_BUILD;
    const auto depth = std::count(build.begin(), build.end(), '/');
    const std::string folder =
        std::string(MAWQUIZ_COVERAGE_DATA) + "/uid-" + std::to_string(::geteuid());
    // It may be there from an earlier run; where it cannot be made, libgcov says so in the
    // messages file, and the report shows those.
    ::mkdir(folder.c_str(), 0700);
    env.push_back("GCOV_PREFIX=" + folder);
    env.push_back("GCOV_PREFIX_STRIP=" + std::to_string(depth));
    env.push_back("GCOV_ERROR_FILE=" + folder + "/libgcov-messages.txt");
}
#else
void addCoverageEnvironment(std::vector<std::string>&) {}
#endif

}  // namespace mawtest
