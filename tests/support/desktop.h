// The desktop that "no" writes to in the tests, never the real user's: natively the Desktop
// folder of the workspace's home, which every native launch mounts over the account's home in a
// private mount namespace; under Wine the desktop of the test's own prefix.
#pragma once

#include <filesystem>
#include <string>

#include "workspace.h"

namespace mawtest {

namespace fs = std::filesystem;

// The desktop that the follow-up writes to in the tests: natively the Desktop folder of the
// workspace's home (seen by the program as the account's home), under Wine the one in the
// run's prefix. Defined by each leg (target-native.cpp, target-windows.cpp).
fs::path testDesktop(const Workspace& workspace);
// Makes testDesktop there and empty, as each test expects it.
void resetTestDesktop(const Workspace& workspace);
// Why testDesktop cannot be had on this machine; empty when it can. Defined by each leg.
std::string testDesktopUnavailable();

}  // namespace mawtest
