// The save of the result file over an old one, judged by the kernel and by the file itself. A
// case makes an old file (an owner, a group, a mode, an ACL, extended attributes, a second name),
// its folder (a set-group-id bit, a default ACL) and a saver (root or the account 4242, in a user
// namespace that maps the ids 0 to 65534 or not), and makes a step fail; the real follow-up
// answering "no" saves over it. Then the result is judged for exactness, no losses and no gains:
// the owner, group, permission bits and every extended attribute are the old file's byte for
// byte, and each identity of a pool gets the same answer from the kernel's own access check
// before and after; the text is the new line, or the old text whole with the error and status 1,
// or after an I/O error once writing began, the error and what the manual page says the file
// may then hold. The way the save went (a new file renamed over the old one, or the old one
// written in place) is read off the inode, and held against the way that the case allows.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "file-access.h"
#include "run.h"
#include "workspace.h"

namespace mawtest {

// The ordinary saver: its user id, its own group and another group that it is in.
constexpr uid_t kSaver = 4242;
constexpr gid_t kSaversGroup = 4242;
constexpr gid_t kSaversOtherGroup = 4243;
// The first id that a case's user namespace leaves unmapped; there the kernel shows it as the
// overflow id, which is also an id of its own (nobody's).
constexpr uid_t kUnmappedId = 65535;
constexpr uid_t kOverflowId = 65534;

// A step of the save made to fail, by strace or by the system itself.
enum class Fault {
    none,
    groupRefused,             // fchown: EPERM
    attributeSettingRefused,  // fsetxattr: EOPNOTSUPP
    attributeReadFails,       // fgetxattr: EIO
    removalFindsNone,         // fremovexattr: ENODATA
    readLease,                // another process holds a read lease: a write-open gets EWOULDBLOCK
    runningProgram,           // the old file is a running program's: a write-open gets ETXTBSY
    reservationNoSpace,       // fallocate: ENOSPC
    reservationUnsupported,   // fallocate: EOPNOTSUPP
    ioErrorAfterWriting,      // fsync: EIO, once the text is written
};
const char* faultName(Fault fault);

// The way that a save goes: a new file takes the name, the old file is written in place, or the
// old file is left as it was with an error; `either` where a failing step leaves it to the save.
enum class SavePath { renamed, inPlace, refused, either };
const char* pathName(SavePath path);

// One old file, its folder, its saver and what fails.
struct OldFileCase {
    std::uint64_t seed = 0;
    bool rootSaves = false;
    uid_t owner = kSaver;
    gid_t group = kSaversGroup;
    mode_t mode = 0640;
    // The access ACL as getfacl's short text; none when empty.
    std::string acl = {};
    // Extended attributes other than the ACL, by name and value.
    std::vector<std::pair<std::string, std::string>> attributes = {};
    // Whether the old file has a second name beside it.
    bool secondName = false;
    // Whether the saver is in a user namespace that maps the ids 0 to 65534 alone.
    bool userNamespace = false;
    std::optional<gid_t> folderGroup = std::nullopt;  // with the set-group-id bit
    std::string folderDefaultAcl = {};
    mode_t umask = 022;
    Fault fault = Fault::none;
    // Whether the saver's /proc is a tmpfs of nothing.
    bool procHidden = false;
    // The largest file that the saver may write (RLIMIT_FSIZE), when set.
    std::optional<unsigned> fileSizeLimit = std::nullopt;
};

uid_t saverOf(const OldFileCase& c);
std::string describe(const OldFileCase& c);

// The way that the rule lets the save of `c` go, worked out from the case: renamed where the new
// file can be the old one exactly (the saver owns it or is root, may set its group or gets it
// from a set-group-id folder, may read it
// and so its attributes, may set them, and knows its ids for what they are), else in place, a
// file of two names refused; refused where the saver may not write the file. `saverMayWrite`
// and `saverMayRead` are the kernel's answers for the saver.
SavePath pathAllowed(const OldFileCase& c, bool saverMayWrite, bool saverMayRead);

// Why the saves cannot be judged here; empty when they can.
std::string judgedSavesUnavailable(const std::filesystem::path& folder);

// What one save did and what was found wrong with it.
struct Judged {
    SavePath path = SavePath::either;  // the way it went: renamed, in place or refused
    std::string found;                 // empty when nothing was wrong
};

// The workspace, the program and the desktop of the saves, and a save judged.
struct OldFileSaves {
    OldFileSaves();
    // Skips (MAWTEST_REQUIRE) where the saves cannot be judged; enters the subordinate ids.
    void setUp();

    // The case's folder and old file, made afresh; a test failure when they cannot be made.
    void makeOldFile(const OldFileCase& c);
    // A run of `executable` as the case's saver, fenced as the follow-up is.
    Launch saverLaunch(const OldFileCase& c, const std::filesystem::path& executable,
                       std::string input = "") const;
    // The follow-up answering "no" for the case: as root or as the account 4242 in its groups
    // 4242 and 4243, whose home is the workspace's, the case's step made to fail.
    Launch answerNo(const OldFileCase& c) const;

    // Saves over the case's old file and judges it; `allowed` is the way that the save must go.
    Judged saveAndJudge(const OldFileCase& c, SavePath allowed);
    // The same with the way that pathAllowed gives.
    Judged saveAndJudge(const OldFileCase& c);

    ScopedWorkspace scoped;
    const Workspace& workspace;
    std::filesystem::path program;
    std::filesystem::path desktop;
};

// Everyone who is asked about: root, the ordinary saver, the other owners, the named users, the
// overflow id and the id that a case's namespace leaves unmapped, and a stranger, each in a mix
// of the pool's groups.
const std::vector<Identity>& pool();

}  // namespace mawtest
