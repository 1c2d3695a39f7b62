#include "whole-system.h"

#include "accounts.h"
#include "desktop.h"
#include "launch.h"
#include "settings.h"
#include "skip.h"

namespace mawtest {

void WholeSystem::SetUp() {
    MAWTEST_REQUIRE(testDesktopUnavailable());
    workspace = makeWorkspace();
    installProgram(workspace.bin(), "MAWQUIZ");
    installProgram(workspace.bin(), "MAWQUIZ_PART2");
    name = accountName();
    // Derived from the workspace, so it must follow makeWorkspace().
    desktop = testDesktop(workspace);
    // A folder that already exists is no error here.
    std::filesystem::create_directories(desktop);
}

void WholeSystem::TearDown() {
    removeWorkspace(workspace);
}

Launch WholeSystem::quizLaunch(std::string input) const {
    return launchOf(workspace, workspace.bin() / "MAWQUIZ", std::move(input));
}

}  // namespace mawtest
