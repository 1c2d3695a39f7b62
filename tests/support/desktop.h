// The desktop that "no" writes to in the tests, never the real user's: natively a folder of the
// test's own mounted over the account's home in a private mount namespace, under Wine the
// desktop of the test's own prefix.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "process.h"
#include "workspace.h"

namespace mawtest {

namespace fs = std::filesystem;

// The desktop that the follow-up writes to in the tests: natively the Desktop folder of the
// workspace's home (seen by the program as the account's home), under Wine the one in the
// run's prefix.
fs::path testDesktop(const Workspace& workspace);
// Makes testDesktop there and empty, as each test expects it.
void resetTestDesktop(const Workspace& workspace);
// Makes `launch` write to testDesktop: natively by mounting the workspace's home over the
// account's home, the workspace kept reachable; under Wine the prefix is the sandbox already.
void useTestDesktop(const Workspace& workspace, Launch& launch);
// Mounts the workspace's home over `home`, an account's home folder, for `launch`, the
// workspace kept reachable (native only).
void mountWorkspaceHome(const Workspace& workspace, Launch& launch, const fs::path& home);
// Why testDesktop cannot be had on this machine; empty when it can.
std::string testDesktopUnavailable();

// Why a program run under another account's user id could not reach `folder` (a folder on the
// way there that others cannot enter, as a temporary folder inside root's home); empty when it
// can.
std::string otherAccountsBarredFrom(const fs::path& folder);

// Both real programs side by side and a desktop of the test's own for the account, for runs
// of the whole system in a private home (native only).
class WholeSystem : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A launch of the quiz in the sandbox.
    Launch quizLaunch(std::string input = "") const;

    Workspace workspace;
    std::string name;
    fs::path desktop;
};

}  // namespace mawtest
