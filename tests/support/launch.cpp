#include "launch.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>

#include "target.h"

namespace mawtest {

Launch launchOf(const Workspace& workspace, const fs::path& program, std::string input) {
    Launch launch = targetLaunch(workspace);
    launch.argv = target().launcher;
    launch.argv.push_back(program.string());
    launch.cwd = workspace.cwd();
    launch.input = std::move(input);
    launch.programName = program.string();
    setEnvironment(launch, "PATH", workspace.handlers().string() + ":/usr/local/bin:/usr/bin:/bin");
    setEnvironment(launch, "TERM", "dumb");
    return launch;
}

void mountWorkspaceHome(const Workspace& workspace, Launch& launch, const fs::path& home) {
    launch.sandbox.homeReplacement = workspace.home();
    launch.sandbox.accountHome = home;
    launch.sandbox.keep = {workspace.root};
}

void useRealAccount(Launch& launch, std::string_view reason) {
    ::testing::Test::RecordProperty("real_account", std::string(reason));
    launch.sandbox.homeReplacement.clear();
    launch.sandbox.accountHome.clear();
    launch.sandbox.keep.clear();
}

void keepSanitizersWithoutProc([[maybe_unused]] Launch& launch) {
#ifdef MAWQUIZ_SANITIZED
    launch.sandbox.procStandIns.emplace_back("self/environ",
                                             std::string("ASAN_OPTIONS=detect_leaks=0\0", 28));
#endif
}

std::string programsOwnErrors(const Outcome& outcome) {
    std::string err = outcome.err;
#ifdef MAWQUIZ_SANITIZED
    std::istringstream lines(std::exchange(err, ""));
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("==")) {
            err += line + "\n";
        }
        EXPECT_EQ(line.find("Sanitizer has encountered a fatal error"), std::string::npos) << line;
    }
#endif
    return err;
}

}  // namespace mawtest
