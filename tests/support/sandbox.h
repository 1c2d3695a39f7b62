// The fence around a program under test: a private mount namespace in which a folder of the
// test's own lies over the account's home (so that the program's desktop is the test's), an
// account database of the test's own, read-only folders, another user id. A fence that is asked
// for and cannot be had is an error: the program is then never run unfenced instead.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mawtest {

struct Sandbox {
    // When set, the child gets a private mount namespace with the folder `homeReplacement`
    // mounted over `accountHome`, the home folder of the account it runs as, so that its
    // desktop is a folder of the test's.
    std::filesystem::path homeReplacement;
    std::filesystem::path accountHome;
    // Folders that stay reachable at their own paths in that namespace even when they lie
    // inside `accountHome`: the test's workspace, say, when the temporary folder is in the home.
    std::vector<std::filesystem::path> keep;
    // When set, this file is mounted at /etc/passwd, in an /etc of that namespace's own whose
    // other entries lead to the real ones: an account database of the test's own.
    std::filesystem::path passwd;
    // Folders (as the child sees them) that are read-only in that namespace.
    std::vector<std::filesystem::path> readOnly;
    // When set, an empty tmpfs lies over /proc in that namespace: the child cannot learn its own
    // path (/proc/self/exe) there.
    bool procHidden = false;
    // Files put into that tmpfs, by path below /proc and content: a stand-in for the one file
    // that a sanitizer's runtime reads there before the C library is up (self/environ), say.
    std::vector<std::pair<std::string, std::string>> procStandIns;
    // When set, the child runs under this user id; with it, under the group id `gid` (the user
    // id itself when unset) and the supplementary groups `groups` (none when empty). The groups
    // are the child's own only where the tests run as root, or as root of a user namespace of
    // subordinate ids (enterSubordinateIds); an unprivileged fence maps one group alone.
    std::optional<uid_t> uid;
    std::optional<gid_t> gid;
    std::vector<gid_t> groups;
    // When not 0, and the tests run as root (or as root of a namespace of subordinate ids), the
    // child is root of a user namespace of its own that maps the ids 0 to `mappedIds` - 1 onto
    // themselves, as a container maps a range: files of other ids show the overflow id there,
    // which may itself be one that it maps.
    unsigned mappedIds = 0;
};

// Fences the calling process (a forked child, about to become the program) off as `sandbox`
// asks. What failed, or empty.
std::string enterSandbox(const Sandbox& sandbox);

// Makes the calling process, where it is not root, root of a user namespace of its own in which
// its user and group ids are 0 and ids 1 to 65536 (as many as the account has) are the account's
// subordinate ids (/etc/subuid, /etc/subgid), mapped by the setuid newuidmap and newgidmap, as
// rootless container tools map them. Files may then be given other owners, groups and ACL
// entries, and programs run under other ids, without root: ids that are not the account's own,
// to the kernel as to the tests. Files that such ids own can be removed only from inside the
// namespace; the process stays in it for the rest of its life, so that its workspace is removed
// from there. As root, nothing changes. The process must have no other thread. What failed, or
// empty.
std::string enterSubordinateIds();
// (Whether it can succeed here: subordinateIdsUnavailable, sandbox-probes.h.)
// Whether a user id of the fence other than the tests' own is another id to the kernel too:
// as root, and in a namespace of subordinate ids; not in an unprivileged fence, which maps the
// one id it runs under onto the tests' own.
bool otherIdsAreOthers();

}  // namespace mawtest
