#include "desktop.h"

#include <unistd.h>

#include "settings.h"
#include "target.h"

namespace mawtest {

fs::path testDesktop(const Workspace& workspace) {
    if (target().underWine) {
        return target().wine.desktop();
    }
    return workspace.home() / "Desktop";
}

void resetTestDesktop(const Workspace& workspace) {
    if (target().underWine) {
        resetDesktop(target().wine);
        return;
    }
    std::error_code ignored;
    fs::remove_all(testDesktop(workspace), ignored);
    fs::create_directories(testDesktop(workspace), ignored);
}

void useTestDesktop(const Workspace& workspace, Launch& launch) {
    if (!target().underWine) {
        mountWorkspaceHome(workspace, launch, accountHome());
    }
}

void mountWorkspaceHome(const Workspace& workspace, Launch& launch, const fs::path& home) {
    launch.sandbox.homeReplacement = workspace.home();
    launch.sandbox.accountHome = home;
    launch.sandbox.keep.push_back(workspace.root);
}

std::string testDesktopUnavailable() {
    return target().underWine ? std::string() : privateHomeUnavailable();
}

std::string otherAccountsBarredFrom(const fs::path& folder) {
    if (::geteuid() != 0) {
        // Through a user namespace the other user id is this account's own.
        return {};
    }
    for (fs::path at = fs::absolute(folder); at.has_relative_path(); at = at.parent_path()) {
        std::error_code error;
        const fs::perms perms = fs::status(at, error).permissions();
        if (!error && (perms & fs::perms::others_exec) == fs::perms::none) {
            return "other accounts cannot enter " + at.string() + ", on the way to " +
                   folder.string() + "; set TMPDIR to a folder they can reach";
        }
    }
    return {};
}

void WholeSystem::SetUp() {
    MAWTEST_REQUIRE(testDesktopUnavailable());
    workspace = makeWorkspace();
    installProgram(workspace.bin(), "MAWQUIZ");
    installProgram(workspace.bin(), "MAWQUIZ_PART2");
    name = accountName();
    desktop = testDesktop(workspace);
    fs::create_directories(desktop);
}

void WholeSystem::TearDown() {
    removeWorkspace(workspace);
}

Launch WholeSystem::quizLaunch(std::string input) const {
    Launch launch = launchOf(workspace, workspace.bin() / "MAWQUIZ", std::move(input));
    useTestDesktop(workspace, launch);
    return launch;
}

}  // namespace mawtest
