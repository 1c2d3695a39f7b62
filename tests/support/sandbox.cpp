#include "sandbox.h"

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "system-calls.h"

namespace mawtest {
namespace {

namespace fs = std::filesystem;

bool writeWhole(const fs::path& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

bool isInside(const fs::path& path, const fs::path& folder) {
    const fs::path relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

// ---- Entering a sandbox, in the child: each step returns what failed, or empty ----

// A folder that the home mount would hide, held open to be mounted again at its own path.
struct KeptFolder {
    fs::path path;
    int fd = -1;
};

// As root, a private mount namespace. Otherwise a user namespace of our own gives the rights for
// the mounts, and maps the wanted user id onto ours.
std::string enterNamespaces(const Sandbox& sandbox, bool privateMounts) {
    const uid_t outerUid = ::getuid();
    const gid_t outerGid = ::getgid();
    if (::geteuid() == 0) {
        if (privateMounts && ::unshare(CLONE_NEWNS) != 0) {
            return errnoText("unshare(CLONE_NEWNS)");
        }
        return {};
    }
    if (::unshare(CLONE_NEWUSER | (privateMounts ? CLONE_NEWNS : 0)) != 0) {
        return errnoText("unshare(CLONE_NEWUSER)");
    }
    const uid_t innerUid = sandbox.uid.value_or(outerUid);
    if (!writeWhole("/proc/self/setgroups", "deny") ||
        !writeWhole("/proc/self/uid_map",
                    std::to_string(innerUid) + " " + std::to_string(outerUid) + " 1") ||
        !writeWhole("/proc/self/gid_map",
                    std::to_string(outerGid) + " " + std::to_string(outerGid) + " 1")) {
        return errnoText("writing the user namespace's id maps");
    }
    return {};
}

// The real path of the home folder that the sandbox replaces, in `home`. Asked for and not to be
// had, it is an error: the program must never run against the real home instead.
std::string homeToReplace(const Sandbox& sandbox, fs::path& home) {
    if (sandbox.homeReplacement.empty()) {
        return {};
    }
    if (sandbox.accountHome.empty()) {
        return "a home replacement is asked for, but no account home to put it over";
    }
    std::error_code error;
    home = fs::weakly_canonical(sandbox.accountHome, error);
    if (error || home.empty() || !home.is_absolute()) {
        return "cannot resolve the account home " + sandbox.accountHome.string() + ": " +
               (error ? error.message() : "no absolute path");
    }
    return {};
}

// Opens the kept folders that lie inside `home`, so that they can be mounted again at their own
// paths once the home mount hides them.
std::string holdKeptFolders(const Sandbox& sandbox, const fs::path& home,
                            std::vector<KeptFolder>& kept) {
    if (home.empty()) {
        return {};
    }
    for (const auto& folder : sandbox.keep) {
        std::error_code error;
        const fs::path real = fs::weakly_canonical(folder, error);
        if (error) {
            return "cannot resolve the kept folder " + folder.string() + ": " + error.message();
        }
        if (isInside(real, home)) {
            const int fd = ::open(real.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) {
                return errnoText("opening " + real.string());
            }
            kept.push_back({real, fd});
        }
    }
    return {};
}

std::string mountAccountDatabase(const Sandbox& sandbox) {
    if (!sandbox.passwd.empty() &&
        ::mount(sandbox.passwd.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0) {
        return errnoText("mounting " + sandbox.passwd.string() + " over /etc/passwd");
    }
    return {};
}

std::string mountHome(const Sandbox& sandbox, const fs::path& home) {
    if (!home.empty() && ::mount(sandbox.homeReplacement.c_str(), home.c_str(), nullptr,
                                 MS_BIND | MS_REC, nullptr) != 0) {
        return errnoText("mounting " + sandbox.homeReplacement.string() + " over " + home.string());
    }
    return {};
}

std::string remountKeptFolders(const std::vector<KeptFolder>& kept) {
    for (const KeptFolder& folder : kept) {
        std::error_code ignored;
        fs::create_directories(folder.path, ignored);
        const std::string source = "/proc/self/fd/" + std::to_string(folder.fd);
        if (::mount(source.c_str(), folder.path.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
            return errnoText("keeping " + folder.path.string() + " reachable");
        }
        ::close(folder.fd);
    }
    return {};
}

std::string makeReadOnly(const Sandbox& sandbox) {
    for (const auto& folder : sandbox.readOnly) {
        if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) !=
                0) {
            return errnoText("making " + folder.string() + " read-only");
        }
    }
    return {};
}

// As root, the user id itself; without root the user namespace has mapped it already.
std::string changeUser(const Sandbox& sandbox, uid_t outerUid) {
    if (sandbox.uid && ::geteuid() == 0 && outerUid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(*sandbox.uid)) != 0 ||
            ::setuid(*sandbox.uid) != 0) {
            return errnoText("changing to user id " + std::to_string(*sandbox.uid));
        }
    }
    return {};
}

// Last of all, since the kept folders are mounted again through /proc.
std::string hideProc(const Sandbox& sandbox) {
    if (!sandbox.procHidden) {
        return {};
    }
    if (::mount("none", "/proc", "tmpfs", 0, nullptr) != 0) {
        return errnoText("mounting a tmpfs over /proc");
    }
    for (const auto& [name, content] : sandbox.procStandIns) {
        const fs::path path = fs::path("/proc") / name;
        std::error_code error;
        fs::create_directories(path.parent_path(), error);
        std::ofstream file(path, std::ios::binary);
        if (!file.write(content.data(), static_cast<std::streamsize>(content.size())).flush()) {
            return "writing " + path.string() + " into the tmpfs over /proc failed";
        }
    }
    return {};
}

// Everything that happens in the private mount namespace, in its order: the kept folders held
// open, the account database and the home mounted, the kept folders mounted again, the
// read-only folders, /proc hidden.
std::string mountPrivately(const Sandbox& sandbox, const fs::path& home) {
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return errnoText("making / private");
    }
    std::vector<KeptFolder> kept;
    if (std::string failure = holdKeptFolders(sandbox, home, kept); !failure.empty()) {
        return failure;
    }
    if (std::string failure = mountAccountDatabase(sandbox); !failure.empty()) {
        return failure;
    }
    if (std::string failure = mountHome(sandbox, home); !failure.empty()) {
        return failure;
    }
    if (std::string failure = remountKeptFolders(kept); !failure.empty()) {
        return failure;
    }
    if (std::string failure = makeReadOnly(sandbox); !failure.empty()) {
        return failure;
    }
    return hideProc(sandbox);
}

}  // namespace

std::string enterSandbox(const Sandbox& sandbox) {
    const bool privateMounts =
        !sandbox.homeReplacement.empty() || !sandbox.passwd.empty() || sandbox.procHidden;
    if (!privateMounts && !sandbox.uid) {
        return {};
    }
    const uid_t outerUid = ::getuid();
    fs::path home;
    if (std::string failure = homeToReplace(sandbox, home); !failure.empty()) {
        return failure;
    }
    if (std::string failure = enterNamespaces(sandbox, privateMounts); !failure.empty()) {
        return failure;
    }
    if (privateMounts) {
        if (std::string failure = mountPrivately(sandbox, home); !failure.empty()) {
            return failure;
        }
    }
    return changeUser(sandbox, outerUid);
}

}  // namespace mawtest
