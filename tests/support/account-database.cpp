#include "account-database.h"

#include "files.h"

namespace mawtest {

std::string accountEntry(std::string_view name, uid_t uid, gid_t gid, std::string_view comment,
                         const fs::path& home) {
    return std::string(name) + ":x:" + std::to_string(uid) + ":" + std::to_string(gid) + ":" +
           std::string(comment) + ":" + home.string() + ":/bin/sh\n";
}

fs::path accountDatabase(const Workspace& workspace) {
    return workspace.root / "passwd";
}

void useAccountDatabase(const Workspace& workspace, Launch& launch, std::string_view entries) {
    writeFile(accountDatabase(workspace), entries);
    launch.sandbox.passwd = accountDatabase(workspace);
}

}  // namespace mawtest
