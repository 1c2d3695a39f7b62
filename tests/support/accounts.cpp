#include "accounts.h"

#include <pwd.h>
#include <unistd.h>

#include "sandbox.h"

namespace mawtest {

namespace fs = std::filesystem;

std::string accountName() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry != nullptr ? entry->pw_name : "";
}

fs::path accountHome() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry != nullptr && entry->pw_dir != nullptr ? fs::path(entry->pw_dir) : fs::path();
}

std::string otherAccountsBarredFrom(const fs::path& folder) {
    if (!otherIdsAreOthers()) {
        // An unprivileged fence maps the other user id onto this account's own, which reaches
        // whatever the tests reach.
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

}  // namespace mawtest
