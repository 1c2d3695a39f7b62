// Launches of the programs under test in a workspace, with a controlled environment, fenced
// off from the real account, and the rule of what a failed run is made again for.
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

// Mounts the workspace's home over `home`, an account's home folder, for `launch`, the
// workspace kept reachable (native only). launchOf does so for the tests' own account.
void mountWorkspaceHome(const Workspace& workspace, Launch& launch,
                        const std::filesystem::path& home);

// Lets `launch` see the real account's home, for the `reason` given (recorded in the test's
// result).
void useRealAccount(Launch& launch, std::string_view reason);

// Sets the environment variable `name` of `launch`, replacing an earlier value.
void setEnvironment(Launch& launch, std::string_view name, const std::string& value);

}  // namespace mawtest
