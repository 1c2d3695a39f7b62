// Launches of the programs under test in a workspace: a controlled environment, the fence off
// the real account natively, and under Wine the test prefix and the retry of Wine's loader
// fault (the rule of retries itself is run.h's).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "run.h"
#include "workspace.h"

namespace mawtest {

// A launch of `program` in the workspace, with a controlled environment. Natively it is fenced:
// the workspace's home is mounted over the account's home (so that the program's desktop is
// the workspace's), unless the test asks for the real account with useRealAccount. Under Wine
// the prefix of the tests is the fence.
Launch launchOf(const Workspace& workspace, const std::filesystem::path& program,
                std::string input = "");
// What the build under test starts each launch of launchOf with, before the program and the
// workspace's tools are put in: natively the environment and the fence; under Wine the test
// prefix's environment, the services that a run does not wait for and the retry of Wine's
// loader fault. Defined by each leg (target-native.cpp, target-windows.cpp).
Launch targetLaunch(const Workspace& workspace);

// Mounts the workspace's home over `home`, an account's home folder, for `launch`, the
// workspace kept reachable (native only). launchOf does so for the tests' own account.
void mountWorkspaceHome(const Workspace& workspace, Launch& launch,
                        const std::filesystem::path& home);

// Lets `launch` see the real account's home, for the `reason` given (recorded in the test's
// result).
void useRealAccount(Launch& launch, std::string_view reason);

// For a run with /proc hidden: in a sanitized build, a stand-in /proc/self/environ that turns
// the leak check off (the sanitizers' runtime reads its options there before the C library is
// up, and a leak check without /proc ends the run with a status 1 of its own). Nothing else.
void keepSanitizersWithoutProc(Launch& launch);
// The run's standard error without the lines that a sanitized build's runtime adds ("==...",
// such as that it cannot name the program without /proc); a fatal error of that runtime fails
// the test, since the status is then not the program's own.
std::string programsOwnErrors(const Outcome& outcome);

}  // namespace mawtest
