#include "sandbox.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "proc.h"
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

// Makes the calling process, which must have no other thread, a user namespace of its own, whose
// id maps `mapIds` writes from outside it: a forked helper, given the process's pid, since only
// a process outside the namespace may map ids other than its own into it. What failed, or empty.
std::string unshareMapped(const std::function<std::string(const std::string& pid)>& mapIds) {
    int go[2];
    int done[2];
    if (::pipe2(go, O_CLOEXEC) != 0 || ::pipe2(done, O_CLOEXEC) != 0) {
        return errnoText("pipe");
    }
    const pid_t self = ::getpid();
    const pid_t helper = ::fork();
    if (helper < 0) {
        return errnoText("fork");
    }
    if (helper == 0) {
        ::close(go[1]);
        ::close(done[0]);
        char byte = 0;
        std::string result = "the namespace was not made";
        if (::read(go[0], &byte, 1) == 1) {
            result = mapIds(std::to_string(self));
        }
        [[maybe_unused]] const ssize_t written = ::write(done[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(go[0]);
    ::close(done[1]);
    std::string failure;
    if (::unshare(CLONE_NEWUSER) != 0) {
        failure = errnoText("unshare(CLONE_NEWUSER)");
    } else if (::write(go[1], "", 1) != 1) {
        failure = errnoText("starting the id mapping");
    }
    ::close(go[1]);
    const std::string said = readToEnd(done[0]);
    ::close(done[0]);
    int status = 0;
    ::waitpid(helper, &status, 0);
    return failure.empty() ? said : failure;
}

// As root, a private mount namespace. Otherwise a user namespace of our own gives the rights for
// the mounts, and maps the wanted user id onto ours.
std::string enterNamespaces(const Sandbox& sandbox, bool privateMounts) {
    const uid_t outerUid = ::getuid();
    const gid_t outerGid = ::getgid();
    if (::geteuid() == 0) {
        if (sandbox.mappedIds != 0) {
            // Root alone, then the rest: a namespace of subordinate ids lets its root map its
            // own id onto the new namespace's root only as a range of one.
            const std::string map = "0 0 1\n1 1 " + std::to_string(sandbox.mappedIds - 1) + "\n";
            const std::string failure = unshareMapped([&](const std::string& pid) {
                return writeWhole("/proc/" + pid + "/uid_map", map) &&
                               writeWhole("/proc/" + pid + "/gid_map", map)
                           ? std::string()
                           : errnoText("mapping the ids 0 to " +
                                       std::to_string(sandbox.mappedIds - 1));
            });
            if (!failure.empty()) {
                return failure;
            }
        }
        if (privateMounts && ::unshare(CLONE_NEWNS) != 0) {
            return errnoText("unshare(CLONE_NEWNS)");
        }
        return {};
    }
    if (::unshare(CLONE_NEWUSER | (privateMounts ? CLONE_NEWNS : 0)) != 0) {
        return errnoText("unshare(CLONE_NEWUSER)");
    }
    const uid_t innerUid = sandbox.uid.value_or(outerUid);
    const gid_t innerGid = sandbox.uid ? sandbox.gid.value_or(outerGid) : outerGid;
    if (!writeWhole("/proc/self/setgroups", "deny") ||
        !writeWhole("/proc/self/uid_map",
                    std::to_string(innerUid) + " " + std::to_string(outerUid) + " 1") ||
        !writeWhole("/proc/self/gid_map",
                    std::to_string(innerGid) + " " + std::to_string(outerGid) + " 1")) {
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

// Where the real /etc stays reachable in an /etc of the run's own (mountAccountDatabase).
constexpr const char* kRealEtc = "/etc/.real";

// The entries of /etc other than passwd, each with what its link in an /etc of the run's own
// leads to: the entry's own target when it is a link itself, else the entry in kRealEtc.
std::string linksToRealEtc(std::vector<std::pair<std::string, fs::path>>& links) {
    std::error_code error;
    auto it = fs::directory_iterator("/etc", error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::error_code notALink;
        const fs::path target = fs::read_symlink(it->path(), notALink);
        if (name != "passwd") {
            links.emplace_back(name, notALink ? fs::path(kRealEtc) / name : target);
        }
    }
    return error ? "reading /etc: " + error.message() : "";
}

// The test's account database at /etc/passwd, in an /etc of the run's own. A bind mount over
// the real /etc/passwd holds that name only until another process replaces the file by a
// rename, as useradd, adduser, chfn and vipw do: from then on the program would read the real
// database. So /etc is a tmpfs in which only the fence makes names: the real /etc bound at
// kRealEtc, a link to each of its entries, and an empty file with the database bound over it.
std::string mountAccountDatabase(const Sandbox& sandbox) {
    if (sandbox.passwd.empty()) {
        return {};
    }
    std::vector<std::pair<std::string, fs::path>> links;
    if (std::string failure = linksToRealEtc(links); !failure.empty()) {
        return failure;
    }
    const int etc = ::open("/etc", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (etc < 0) {
        return errnoText("opening /etc");
    }
    const std::string held = "/proc/self/fd/" + std::to_string(etc);
    const bool bound = ::mount("tmpfs", "/etc", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") == 0 &&
                       ::mkdir(kRealEtc, 0755) == 0 &&
                       ::mount(held.c_str(), kRealEtc, nullptr, MS_BIND | MS_REC, nullptr) == 0;
    ::close(etc);
    if (!bound) {
        return errnoText("making an /etc of the run's own, the real one at " +
                         std::string(kRealEtc));
    }
    for (const auto& [name, target] : links) {
        if (::symlink(target.c_str(), ("/etc/" + name).c_str()) != 0) {
            return errnoText("linking /etc/" + name + " to " + target.string());
        }
    }
    const int placeholder = ::open("/etc/passwd", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (placeholder < 0) {
        return errnoText("making /etc/passwd in the run's own /etc");
    }
    ::close(placeholder);
    if (::mount(sandbox.passwd.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0) {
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

// As root, the user id itself, with its groups; without root the user namespace has mapped it
// already.
std::string changeUser(const Sandbox& sandbox, uid_t outerUid) {
    if (sandbox.uid && ::geteuid() == 0 && outerUid == 0) {
        const gid_t gid = sandbox.gid.value_or(static_cast<gid_t>(*sandbox.uid));
        if (::setgroups(sandbox.groups.size(), sandbox.groups.data()) != 0 ||
            ::setresgid(gid, gid, gid) != 0 ||
            ::setresuid(*sandbox.uid, *sandbox.uid, *sandbox.uid) != 0) {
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

namespace {

// The ids that an account may map into a user namespace of its own: the first range of
// /etc/subuid or /etc/subgid that names it (by name or by number).
struct IdRange {
    unsigned long start = 0;
    unsigned long count = 0;
};

// The most subordinate ids mapped, from 1 on: the tests' ids lie far below.
constexpr unsigned long kMappedIds = 65536;
// The fewest that the tests can do with: their ids (4242, 5555, 6666, 7777) lie below.
constexpr unsigned long kFewestIds = 10000;

std::optional<IdRange> subordinateRange(const fs::path& file, const std::string& name,
                                        unsigned long id) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string owner, start, count;
        if (std::getline(fields, owner, ':') && std::getline(fields, start, ':') &&
            std::getline(fields, count) && (owner == name || owner == std::to_string(id)) &&
            !start.empty() && !count.empty() &&
            start.find_first_not_of("0123456789") == std::string::npos &&
            count.find_first_not_of("0123456789") == std::string::npos) {
            return IdRange{std::stoul(start), std::stoul(count)};
        }
    }
    return std::nullopt;
}

fs::path mappingProgram(const std::string& name) {
    for (const char* folder : {"/usr/bin", "/bin", "/usr/sbin", "/usr/local/bin"}) {
        const fs::path candidate = fs::path(folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

// What the mapping takes: newuidmap, newgidmap, and the account's ranges.
struct SubordinateIds {
    fs::path newuidmap;
    fs::path newgidmap;
    IdRange users;
    IdRange groups;
};

// The mapping's parts, or why they cannot be had (in `failure`).
SubordinateIds subordinateIds(std::string& failure) {
    SubordinateIds ids;
    ids.newuidmap = mappingProgram("newuidmap");
    ids.newgidmap = mappingProgram("newgidmap");
    if (ids.newuidmap.empty() || ids.newgidmap.empty()) {
        failure = "newuidmap and newgidmap are not installed (apt-get install uidmap)";
        return ids;
    }
    const passwd* entry = ::getpwuid(::getuid());
    const std::string name = entry != nullptr ? entry->pw_name : "";
    const std::optional<IdRange> users = subordinateRange("/etc/subuid", name, ::getuid());
    const std::optional<IdRange> groups = subordinateRange("/etc/subgid", name, ::getgid());
    const std::string hint = " (usermod --add-subuids 100000-165535 --add-subgids 100000-165535 " +
                             (name.empty() ? std::string("<account>") : name) +
                             "; adduser gives every new account 65536 of each)";
    if (!users || users->count < kFewestIds) {
        failure = "the account has fewer than " + std::to_string(kFewestIds) +
                  " subordinate user ids in /etc/subuid" + hint;
    } else if (!groups || groups->count < kFewestIds) {
        failure = "the account has fewer than " + std::to_string(kFewestIds) +
                  " subordinate group ids in /etc/subgid" + hint;
    } else {
        ids.users = {users->start, std::min(users->count, kMappedIds)};
        ids.groups = {groups->start, std::min(groups->count, kMappedIds)};
    }
    return ids;
}

// Runs `argv` and waits for it; its standard error and status, when it failed, or empty.
std::string runMapping(const std::vector<std::string>& argv) {
    int errors[2];
    if (::pipe2(errors, O_CLOEXEC) != 0) {
        return errnoText("pipe");
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(errors[1], STDERR_FILENO);
        std::vector<char*> args;
        for (const std::string& arg : argv) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(errors[1]);
    const std::string said = readToEnd(errors[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        std::string command;
        for (const std::string& arg : argv) {
            command += (command.empty() ? "" : " ") + arg;
        }
        return command + " failed" + (said.empty() ? std::string() : ": " + said);
    }
    return {};
}

}  // namespace

std::string enterSubordinateIds() {
    if (::geteuid() == 0) {
        return {};
    }
    std::string failure;
    const SubordinateIds ids = subordinateIds(failure);
    if (!failure.empty()) {
        return failure;
    }
    if (threadsOfThisProcess() != 1) {
        return "a process with other threads cannot enter a user namespace";
    }
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    // newuidmap acts from the namespace that holds the ids.
    failure = unshareMapped([&](const std::string& pid) {
        std::string result =
            runMapping({ids.newuidmap.string(), pid, "0", std::to_string(uid), "1", "1",
                        std::to_string(ids.users.start), std::to_string(ids.users.count)});
        if (result.empty()) {
            result =
                runMapping({ids.newgidmap.string(), pid, "0", std::to_string(gid), "1", "1",
                            std::to_string(ids.groups.start), std::to_string(ids.groups.count)});
        }
        return result;
    });
    if (!failure.empty()) {
        return failure;
    }
    if (::setgroups(0, nullptr) != 0 || ::setresgid(0, 0, 0) != 0 || ::setresuid(0, 0, 0) != 0) {
        return errnoText("becoming root of the namespace of subordinate ids");
    }
    return {};
}

bool otherIdsAreOthers() {
    // An unprivileged fence maps one id; a namespace of subordinate ids, or the initial one,
    // maps more than that.
    return ::geteuid() == 0 && mappedUserIds() > 1;
}

}  // namespace mawtest
