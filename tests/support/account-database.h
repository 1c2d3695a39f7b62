// An account database of the test's own, mounted over /etc/passwd for a native run (inside the
// run's fence, so native only).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "launch.h"
#include "workspace.h"

namespace mawtest {

namespace fs = std::filesystem;

// One entry of an account database (passwd(5)).
std::string accountEntry(std::string_view name, uid_t uid, gid_t gid, std::string_view comment,
                         const fs::path& home);
// Where the workspace keeps its account database.
fs::path accountDatabase(const Workspace& workspace);
// Writes `entries` as the workspace's account database, and has `launch` see it at
// /etc/passwd.
void useAccountDatabase(const Workspace& workspace, Launch& launch, std::string_view entries);

}  // namespace mawtest
