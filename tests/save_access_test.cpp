// Who may open the result file that the save puts in place of an earlier one: its group, its
// access ACL and its permission bits, beside the old file's. The new file keeps what it can of
// the old one's access, and is never open to anyone whom the old one shut out: not through the
// group that it gets, not through an ACL that the folder's default ACL hands it, not where the
// old ACL cannot be set.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <sstream>

#include "accounts.h"
#include "desktop.h"
#include "files.h"
#include "launch.h"
#include "run.h"
#include "sandbox-probes.h"
#include "sandbox.h"
#include "settings.h"
#include "skip.h"
#include "system-calls.h"
#include "tables.h"
#include "texts.h"
#include "tracing.h"
#include "workspace.h"

namespace mawtest {
namespace {

constexpr const char* kAccessAcl = "system.posix_acl_access";
constexpr const char* kDefaultAcl = "system.posix_acl_default";

// The tags of an ACL's entries, as the kernel's raw attribute gives them.
enum Tag : unsigned {
    userObj = 0x01,
    user = 0x02,
    groupObj = 0x04,
    group = 0x08,
    mask = 0x10,
    other = 0x20,
};
constexpr unsigned kNoId = 0xFFFFFFFF;

struct AclEntry {
    unsigned tag;
    unsigned permissions;
    unsigned id = kNoId;
    bool operator==(const AclEntry&) const = default;
};
// An ACL, its entries in the kernel's order; none at all when empty.
using Acl = std::vector<AclEntry>;

// The account that most rows run as, and ids that it has nothing to do with.
constexpr uid_t kAccount = 4242;
constexpr unsigned kOtherUser = 5555;
constexpr gid_t kOtherGroup = 5555;

// 0600 for the owner, and the user 5555 let in to read and write: `ls` shows 0660.
const Acl kAclNamingAUser = {
    {userObj, 6}, {user, 6, kOtherUser}, {groupObj, 0}, {mask, 6}, {other, 0}};
// What a folder hands each new file in it: the user 5555 may read and write.
const Acl kDefaultAclNamingAUser = {
    {userObj, 7}, {user, 6, kOtherUser}, {groupObj, 5}, {mask, 7}, {other, 5}};

std::string rawAcl(const Acl& acl) {
    std::string raw;
    const auto put = [&raw](unsigned value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            raw.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
        }
    };
    put(2, 4);
    for (const AclEntry& entry : acl) {
        put(entry.tag, 2);
        put(entry.permissions, 2);
        put(entry.id, 4);
    }
    return raw;
}

unsigned littleEndian(const std::string& raw, std::size_t at, int bytes) {
    unsigned value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = value << 8 | static_cast<unsigned char>(raw[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

// The ACL of the attribute `name` of `path` (never followed); none when it has none.
std::optional<Acl> aclOf(const fs::path& path, const char* name) {
    std::string raw(4096, '\0');
    const ssize_t size = ::lgetxattr(path.c_str(), name, raw.data(), raw.size());
    if (size < 0) {
        if (errno == ENODATA) {
            return Acl{};
        }
        return std::nullopt;
    }
    raw.resize(static_cast<std::size_t>(size));
    Acl acl;
    for (std::size_t at = 4; at + 8 <= raw.size(); at += 8) {
        acl.push_back(
            {littleEndian(raw, at, 2), littleEndian(raw, at + 2, 2), littleEndian(raw, at + 4, 4)});
    }
    return acl;
}

// Sets (or, for an empty ACL, removes) the attribute `name` of `path`; errno's text on failure.
std::string setAcl(const fs::path& path, const char* name, const Acl& acl) {
    if (acl.empty()) {
        return ::lremovexattr(path.c_str(), name) == 0 || errno == ENODATA ? "" : errnoText(name);
    }
    const std::string raw = rawAcl(acl);
    return ::lsetxattr(path.c_str(), name, raw.data(), raw.size(), 0) == 0 ? "" : errnoText(name);
}

// What a file lets whom do.
struct Access {
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    Acl acl;
};

std::string bits(unsigned permissions) {
    return std::string(permissions & 4 ? "r" : "-") + (permissions & 2 ? "w" : "-") +
           (permissions & 1 ? "x" : "-");
}

std::string describe(const Access& access) {
    std::ostringstream text;
    text << "0" << std::oct << access.mode << std::dec << " " << access.owner << ":"
         << access.group;
    const char* separator = " ";
    for (const AclEntry& entry : access.acl) {
        static const std::vector<std::pair<unsigned, const char*>> names = {
            {userObj, "user"}, {user, "user"}, {groupObj, "group"},
            {group, "group"},  {mask, "mask"}, {other, "other"}};
        const auto name = std::find_if(names.begin(), names.end(),
                                       [&](const auto& tag) { return tag.first == entry.tag; });
        text << separator << (name != names.end() ? name->second : "?") << ":"
             << (entry.id == kNoId ? "" : std::to_string(entry.id)) << ":"
             << bits(entry.permissions);
        separator = ",";
    }
    if (access.acl.empty()) {
        text << " (no ACL)";
    }
    return text.str();
}

Access accessOf(const fs::path& file) {
    struct stat status {};
    Access access;
    if (::lstat(file.c_str(), &status) != 0) {
        ADD_FAILURE() << errnoText("lstat " + file.string());
        return access;
    }
    access = {static_cast<mode_t>(status.st_mode & 07777), status.st_uid, status.st_gid, {}};
    const std::optional<Acl> acl = aclOf(file, kAccessAcl);
    if (!acl) {
        ADD_FAILURE() << errnoText("the ACL of " + file.string());
    }
    access.acl = acl.value_or(Acl{});
    return access;
}

// Someone who might open the file: a user id and the groups that it is in.
struct Someone {
    uid_t uid;
    std::vector<gid_t> groups;
};

// What `someone` may do with a file of `access`, by the rules of POSIX ACLs: the owner's
// entry, else a named user's, else the groups that match (the owning group and named groups),
// else others'; the mask bounds all but the owner's and others'.
unsigned allowed(const Access& access, const Someone& someone) {
    if (someone.uid == access.owner) {
        return (access.mode >> 6) & 7;
    }
    const auto inGroup = [&](gid_t group) {
        return std::find(someone.groups.begin(), someone.groups.end(), group) !=
               someone.groups.end();
    };
    if (access.acl.empty()) {
        return inGroup(access.group) ? (access.mode >> 3) & 7 : access.mode & 7;
    }
    unsigned bound = 7;
    unsigned others = 0;
    for (const AclEntry& entry : access.acl) {
        if (entry.tag == mask) {
            bound = entry.permissions;
        } else if (entry.tag == other) {
            others = entry.permissions;
        }
    }
    for (const AclEntry& entry : access.acl) {
        if (entry.tag == user && entry.id == someone.uid) {
            return entry.permissions & bound;
        }
    }
    bool matched = false;
    unsigned groups = 0;
    for (const AclEntry& entry : access.acl) {
        if ((entry.tag == groupObj && inGroup(access.group)) ||
            (entry.tag == group && inGroup(entry.id))) {
            matched = true;
            groups |= entry.permissions;
        }
    }
    return matched ? groups & bound : others;
}

// Everyone whom a row's files might concern: the owner, the users and groups that the rows
// name, and a stranger, in each mix of those groups.
std::vector<Someone> everyoneFor(uid_t owner) {
    std::vector<Someone> everyone = {{owner, {}}};
    const std::vector<std::vector<gid_t>> groupSets = {
        {}, {0}, {kAccount}, {kOtherGroup}, {kAccount, kOtherGroup}, {0, kOtherGroup}};
    for (const uid_t uid : {static_cast<uid_t>(kOtherUser), uid_t{6666}}) {
        for (const auto& groups : groupSets) {
            everyone.push_back({uid, groups});
        }
    }
    return everyone;
}

// Whom `now` opens the file to, beyond what `before` allowed; empty when no one.
std::string widened(const Access& before, const Access& now) {
    std::ostringstream found;
    for (const Someone& someone : everyoneFor(before.owner)) {
        const unsigned then = allowed(before, someone);
        const unsigned nowAllowed = allowed(now, someone);
        if ((nowAllowed & ~then) != 0) {
            found << " user " << someone.uid << " in groups {";
            for (const gid_t group : someone.groups) {
                found << " " << group;
            }
            found << " } may " << bits(nowAllowed) << " where it might " << bits(then) << ";";
        }
    }
    return found.str();
}

// One row: the old file and its folder, and the access that the new file must have.
struct AccessCase {
    const char* name;
    // Whether the run is root's (else the account 4242's, whose only group is 4242).
    bool asRoot = false;
    // The old file's owner; the saver where none is given.
    std::optional<uid_t> owner = std::nullopt;
    mode_t mode = 0640;
    gid_t group = kAccount;
    Acl acl = {};
    // The folder's group, with the set-group-id bit that hands it to each new file in it.
    std::optional<gid_t> folderGroup = std::nullopt;
    Acl folderDefaultAcl = {};
    // A failure that strace makes: the call, and what it returns.
    const char* injectedCall = nullptr;
    const char* injectedError = nullptr;
    // Whether a tmpfs lies over /proc, with a made-up entry at the path of the old file as the
    // folder's descriptor would show it there.
    bool procStandIn = false;
    // The new file's access, its owner the saver where none is given.
    std::optional<uid_t> newOwner = std::nullopt;
    mode_t newMode = 0640;
    gid_t newGroup = kAccount;
    Acl newAcl = {};
};

void PrintTo(const AccessCase& row, std::ostream* os) {
    *os << row.name;
}

// Why the rows cannot run here: they give files other groups and ACLs of other ids, which only
// root may, and need a file system that keeps ACLs.
std::string accessRowsUnavailable(const fs::path& folder) {
    if (::geteuid() != 0) {
        return "giving a file another group and an ACL of other ids needs root (in a user "
               "namespace only the tests' own id is mapped)";
    }
    const fs::path probe = folder / "acl-probe";
    writeFile(probe, "");
    const std::string failed = setAcl(probe, kAccessAcl, kAclNamingAUser);
    fs::remove(probe);
    return failed.empty()
               ? ""
               : "the file system of " + folder.string() + " keeps no ACL (" + failed + ")";
}

class SaveAccess : public ::testing::TestWithParam<AccessCase> {
protected:
    void SetUp() override {
        MAWTEST_REQUIRE(testDesktopUnavailable());
        MAWTEST_REQUIRE(otherUserUnavailable());
        MAWTEST_REQUIRE(otherAccountsBarredFrom(fs::temp_directory_path()));
        MAWTEST_REQUIRE(accessRowsUnavailable(workspace.root));
        if (GetParam().injectedCall != nullptr) {
            MAWTEST_REQUIRE(straceUnavailable());
        }
        program = installProgram(workspace.bin(), "MAWQUIZ_PART2");
        resetTestDesktop(workspace);
        desktop = testDesktop(workspace);
    }

    // A launch of the follow-up answering "no", as root or as the account 4242, whose home is
    // the workspace's.
    Launch answerNo(bool asRoot) const {
        Launch launch = launchOf(workspace, program, "no\n");
        launch.umask = 022;
        launch.timeout = milliseconds(20000);
        if (!asRoot) {
            const fs::path home = workspace.root / "accounts/quizzer";
            fs::create_directories(home);
            const fs::path passwd = workspace.root / "passwd";
            writeFile(passwd, "root:x:0:0:root:/root:/bin/sh\nquizzer:x:4242:4242:Quiz Taker:" +
                                  home.string() + ":/bin/sh\n");
            launch.sandbox.passwd = passwd;
            mountWorkspaceHome(workspace, launch, home);
            launch.sandbox.uid = kAccount;
        }
        return launch;
    }

    ScopedWorkspace scoped;
    const Workspace& workspace = scoped.workspace;
    fs::path program;
    fs::path desktop;
};

TEST_P(SaveAccess, TheNewFileKeepsTheOldAccessAndOpensToNoOneNew) {
    const AccessCase& row = GetParam();
    const uid_t saver = row.asRoot ? 0 : kAccount;
    const gid_t ownGroup = row.asRoot ? 0 : kAccount;
    ASSERT_EQ(::chown(workspace.home().c_str(), saver, ownGroup), 0);
    ASSERT_EQ(::chown(desktop.c_str(), saver, row.folderGroup.value_or(ownGroup)), 0);
    if (row.folderGroup) {
        fs::permissions(desktop, fs::perms::set_gid, fs::perm_options::add);
    }
    ASSERT_EQ(setAcl(desktop, kDefaultAcl, row.folderDefaultAcl), "");

    const fs::path file = desktop / "QuizResult.txt";
    writeFile(file, "an earlier result\n");
    ASSERT_EQ(::chown(file.c_str(), row.owner.value_or(saver), row.group), 0);
    // The folder's default ACL is no part of the old file's access: the row's ACL is.
    ASSERT_EQ(setAcl(file, kAccessAcl, {}), "");
    fs::permissions(file, static_cast<fs::perms>(row.mode));
    ASSERT_EQ(setAcl(file, kAccessAcl, row.acl), "");
    const Access before = accessOf(file);

    Launch launch = answerNo(row.asRoot);
    if (row.injectedCall != nullptr) {
        launch = injectedAt(launch, row.injectedCall, 1, std::string("error=") + row.injectedError);
    }
    if (row.procStandIn) {
        // The folder's descriptor is the first that the program opens beside its standard
        // streams; a few more, should the C library hold one.
        launch.sandbox.procHidden = true;
        for (int fd = 3; fd < 8; ++fd) {
            launch.sandbox.procStandIns.emplace_back(
                "self/fd/" + std::to_string(fd) + "/QuizResult.txt", "");
        }
    }
    const Outcome outcome = run(launch);
    EXPECT_FALSE(outcome.timedOut) << describe(outcome);
    EXPECT_EQ(outcome.exitCode, 0) << describe(outcome);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(readFile(file), kResultLine);
    EXPECT_EQ(entriesBelow(desktop), std::vector<std::string>{"QuizResult.txt"});

    const Access after = accessOf(file);
    const Access expected{row.newMode, row.newOwner.value_or(saver), row.newGroup, row.newAcl};
    const std::string beside = "\n  old file: " + describe(before) +
                               "\n  new file: " + describe(after) +
                               "\n  expected: " + describe(expected);
    EXPECT_EQ(widened(before, after), "") << beside;
    EXPECT_EQ(after.mode, expected.mode) << beside;
    EXPECT_EQ(after.owner, expected.owner) << beside;
    EXPECT_EQ(after.group, expected.group) << beside;
    EXPECT_EQ(after.acl, expected.acl) << beside;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SaveAccess,
    ::testing::Values(
        // The ACL is carried whole, mask and owning group's entry apart.
        AccessCase{.name = "AnAclNamingAnotherUser",
                   .mode = 0660,
                   .acl = kAclNamingAUser,
                   .newMode = 0660,
                   .newAcl = kAclNamingAUser},
        // A shared folder hands new files its group; the old file's, the account's own, is
        // carried back.
        AccessCase{.name = "AGroupThatTheAccountIsIn",
                   .mode = 0640,
                   .group = kAccount,
                   .folderGroup = kOtherGroup,
                   .newMode = 0640,
                   .newGroup = kAccount},
        // Root gave the file a group that the account is not in: an ACL names it, and the
        // account's own group, whose members may be in it or not, gets what both others and
        // the old group had.
        AccessCase{
            .name = "AGroupThatTheAccountIsNotIn",
            .mode = 0640,
            .group = kOtherGroup,
            .newMode = 0640,
            .newGroup = kAccount,
            .newAcl =
                {{userObj, 6}, {groupObj, 0}, {group, 4, kOtherGroup}, {mask, 4}, {other, 0}}},
        // Root may give any group.
        AccessCase{.name = "AnotherGroupOfRootsFile",
                   .asRoot = true,
                   .mode = 0640,
                   .group = kOtherGroup,
                   .newMode = 0640,
                   .newGroup = kOtherGroup},
        // The folder's default ACL would let the user 5555 in; the old file had no ACL.
        AccessCase{.name = "AFolderWithADefaultAclAndAnOldFileWithout",
                   .mode = 0660,
                   .folderDefaultAcl = kDefaultAclNamingAUser,
                   .newMode = 0660},
        // As on a file system without ACLs: the user 5555 had what the group and others had
        // not, so that all but the owner get nothing.
        AccessCase{.name = "TheAclCannotBeSet",
                   .mode = 0660,
                   .acl = kAclNamingAUser,
                   .injectedCall = "fsetxattr",
                   .injectedError = "EOPNOTSUPP",
                   .newMode = 0600},
        // ---- Another user's file ----
        // Root gives the new file to the old owner: a user 5555 who might not read its own
        // ----r--r-- file stays shut out, in its group 5555 or not.
        AccessCase{.name = "AnotherUsersFileSavedByRoot",
                   .asRoot = true,
                   .owner = kOtherUser,
                   .mode = 0044,
                   .group = kOtherGroup,
                   .newOwner = kOtherUser,
                   .newMode = 0044,
                   .newGroup = kOtherGroup},
        // Its entry for the user 5555 counts for nothing while 5555 owns the file, and stays so.
        AccessCase{
            .name = "AnotherUsersAclSavedByRoot",
            .asRoot = true,
            .owner = kOtherUser,
            .mode = 0060,
            .group = kOtherGroup,
            .acl = {{userObj, 0}, {user, 6, kOtherUser}, {groupObj, 0}, {mask, 6}, {other, 0}},
            .newOwner = kOtherUser,
            .newMode = 0060,
            .newGroup = kOtherGroup,
            .newAcl = {{userObj, 0}, {user, 6, kOtherUser}, {groupObj, 0}, {mask, 6}, {other, 0}}},
        // The account saves over the ----rw-rw- file of the user 5555, of 5555's group: the new
        // file is the account's, and names 5555 with what it had, nothing, and its group.
        AccessCase{.name = "AnotherUsersFileThatItsOwnerMayNotOpen",
                   .owner = kOtherUser,
                   .mode = 0066,
                   .group = kOtherGroup,
                   .newMode = 0666,
                   .newAcl = {{userObj, 6},
                              {user, 0, kOtherUser},
                              {groupObj, 6},
                              {group, 6, kOtherGroup},
                              {mask, 6},
                              {other, 6}}},
        AccessCase{.name = "AnotherUsersFileThatItsOwnerMayOnlyRead",
                   .owner = kOtherUser,
                   .mode = 0466,
                   .group = kOtherGroup,
                   .newMode = 0666,
                   .newAcl = {{userObj, 6},
                              {user, 4, kOtherUser},
                              {groupObj, 6},
                              {group, 6, kOtherGroup},
                              {mask, 6},
                              {other, 6}}},
        // 5555's entry, passed over while it owned the file, is not what 5555 had.
        AccessCase{
            .name = "AnotherUsersFileWithAnEntryForItsOwner",
            .owner = kOtherUser,
            .mode = 0060,
            .acl = {{userObj, 0}, {user, 6, kOtherUser}, {groupObj, 6}, {mask, 6}, {other, 0}},
            .newMode = 0660,
            .newAcl = {{userObj, 6}, {user, 0, kOtherUser}, {groupObj, 6}, {mask, 6}, {other, 0}}},
        // 5555's rw-rw-r-- file of the account's group: 5555 and the group may still save.
        AccessCase{
            .name = "AnotherUsersFileOfTheAccountsGroup",
            .owner = kOtherUser,
            .mode = 0664,
            .newMode = 0664,
            .newAcl = {{userObj, 6}, {user, 6, kOtherUser}, {groupObj, 6}, {mask, 6}, {other, 4}}},

        // ---- What the system says ----
        // Some file systems say ENODATA where a file to lose its ACL has none: the group, carried,
        // keeps its bits.
        AccessCase{.name = "TheAclsRemovalFindsNone",
                   .mode = 0640,
                   .injectedCall = "fremovexattr",
                   .injectedError = "ENODATA",
                   .newMode = 0640},
        // What answers at /proc is not the proc file system: it says nothing of the ACL, which
        // shut out the user 5555 of the account's group.
        AccessCase{
            .name = "AStandInForProc",
            .mode = 0640,
            .acl = {{userObj, 6}, {user, 0, kOtherUser}, {groupObj, 4}, {mask, 4}, {other, 0}},
            .procStandIn = true,
            .newMode = 0600},
        // Whether the old file has an ACL cannot be told (as without /proc, through which it is
        // read), nor whom one would shut out: all but the owner get nothing.
        AccessCase{.name = "TheAclCannotBeRead",
                   .mode = 0644,
                   .injectedCall = "lgetxattr",
                   .injectedError = "EIO",
                   .newMode = 0600}),
    ByName());

}  // namespace
}  // namespace mawtest
