// Who may open the result file that the save puts in place of an earlier one: its group, its
// access ACL and its permission bits, beside the old file's. The new file keeps what it can of
// the old one's access, and is never open to anyone whom the old one shut out: not through the
// group that it gets, not through an ACL that the folder's default ACL hands it, not where the
// old ACL cannot be set.
#include <fcntl.h>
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
#include "file-access.h"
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

// The account that most rows run as, and ids that it has nothing to do with.
constexpr uid_t kAccount = 4242;
constexpr unsigned kOtherUser = 5555;
constexpr gid_t kOtherGroup = 5555;
// The first id that a row's user namespace leaves unmapped, and the id that stands for it there.
constexpr uid_t kUnmappedOwner = 65535;
constexpr uid_t kOverflowId = 65534;

// 0600 for the owner, and the user 5555 let in to read and write: `ls` shows 0660.
const Acl kAclNamingAUser = {
    {userObj, 6}, {user, 6, kOtherUser}, {groupObj, 0}, {mask, 6}, {other, 0}};
// What a folder hands each new file in it: the user 5555 may read and write.
const Acl kDefaultAclNamingAUser = {
    {userObj, 7}, {user, 6, kOtherUser}, {groupObj, 5}, {mask, 7}, {other, 5}};

// Everyone whom a row's files might concern: the owner, the users and groups that the rows
// name, and a stranger, in each mix of those groups.
std::vector<Identity> everyoneFor(uid_t owner) {
    // A group of no one else's, for those whose groups are only the rows' own.
    constexpr gid_t kNobodysGroup = 60000;
    std::vector<Identity> everyone = {{owner, kNobodysGroup, {}}};
    const std::vector<std::vector<gid_t>> groupSets = {
        {}, {0}, {kAccount}, {kOtherGroup}, {kAccount, kOtherGroup}, {0, kOtherGroup}};
    for (const uid_t uid : {static_cast<uid_t>(kOtherUser), uid_t{6666}, kOverflowId}) {
        for (const auto& groups : groupSets) {
            everyone.push_back({uid, kNobodysGroup, groups});
        }
    }
    return everyone;
}

// What the kernel lets each of `everyone` do with `file` now, in their order.
std::vector<unsigned> kernelAnswers(const fs::path& file, const std::vector<Identity>& everyone) {
    std::vector<unsigned> answers;
    const int folder = ::open(file.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(folder, 0) << errnoText("opening " + file.parent_path().string());
    for (const Identity& someone : everyone) {
        const std::optional<unsigned> allowed =
            kernelAllows(folder, file.filename().string(), someone);
        EXPECT_TRUE(allowed) << "cannot ask the kernel for " << describe(someone);
        answers.push_back(allowed.value_or(0));
    }
    ::close(folder);
    return answers;
}

// Whom the kernel lets do more with the new file than with the old one, by their answers; empty
// when no one.
std::string widened(const std::vector<Identity>& everyone, const std::vector<unsigned>& before,
                    const std::vector<unsigned>& now) {
    std::ostringstream found;
    for (std::size_t i = 0; i < everyone.size(); ++i) {
        if ((now[i] & ~before[i]) != 0) {
            found << " " << describe(everyone[i]) << " may " << bits(now[i]) << " where it might "
                  << bits(before[i]) << ";";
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
    // Whether the real proc file system's /proc/self/fd shows another process's descriptors,
    // which hold a folder with a QuizResult.txt of no ACL at the folder's number.
    bool procFdsOfAnother = false;
    // The saver is root of a user namespace that maps the ids 0 to 65534 alone, where the old
    // file's owner 65535 shows as the overflow id, 65534, which the namespace maps too.
    bool ownerUnmapped = false;
    // The new file's access, its owner the saver where none is given.
    std::optional<uid_t> newOwner = std::nullopt;
    mode_t newMode = 0640;
    gid_t newGroup = kAccount;
    Acl newAcl = {};
};

// Why the rows cannot run here: they need a file system that keeps ACLs. (Other owners, groups
// and ACL entries need root, or the account's subordinate ids: SetUp enters them.)
std::string accessRowsUnavailable(const fs::path& folder) {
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
        // As root of a user namespace of the account's subordinate ids, where the tests are not
        // root: the workspace, made before, is removed from inside it too.
        MAWTEST_REQUIRE(subordinateIdsUnavailable());
        ASSERT_EQ(enterSubordinateIds(), "");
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
    const std::vector<Identity> everyone = everyoneFor(row.owner.value_or(saver));
    const std::vector<unsigned> allowedBefore = kernelAnswers(file, everyone);

    Launch launch = answerNo(row.asRoot);
    if (row.injectedCall != nullptr) {
        launch = injectedAt(launch, row.injectedCall, 1, std::string("error=") + row.injectedError);
    }
    if (row.procStandIn) {
        // The folder's descriptor is the first that the program opens beside its standard
        // streams; a few more, should the C library hold one.
        launch.sandbox.procHidden = true;
        keepSanitizersWithoutProc(launch);
        for (int fd = 3; fd < 8; ++fd) {
            launch.sandbox.procStandIns.emplace_back(
                "self/fd/" + std::to_string(fd) + "/QuizResult.txt", "");
        }
    }
    if (row.procFdsOfAnother) {
        const fs::path decoy = workspace.root / "decoy";
        fs::create_directories(decoy);
        writeFile(decoy / "QuizResult.txt", "");
        launch.sandbox.procFdsShowing = decoy;
    }
    if (row.ownerUnmapped) {
        launch.sandbox.mappedIds = kUnmappedOwner;
    }
    const Outcome outcome = run(launch);
    EXPECT_FALSE(outcome.timedOut) << describe(outcome);
    EXPECT_EQ(outcome.exitCode, 0) << describe(outcome);
    EXPECT_EQ(programsOwnErrors(outcome), "");
    EXPECT_EQ(readFile(file), kResultLine);
    EXPECT_EQ(entriesBelow(desktop), std::vector<std::string>{"QuizResult.txt"});

    const Access after = accessOf(file);
    const Access expected{row.newMode, row.newOwner.value_or(saver), row.newGroup, row.newAcl};
    const std::string beside = "\n  old file: " + describe(before) +
                               "\n  new file: " + describe(after) +
                               "\n  expected: " + describe(expected);
    EXPECT_EQ(widened(everyone, allowedBefore, kernelAnswers(file, everyone)), "") << beside;
    const auto octal = [](mode_t mode) {
        std::ostringstream text;
        text << "0" << std::oct << mode;
        return text.str();
    };
    EXPECT_EQ(octal(after.mode), octal(expected.mode)) << beside;
    EXPECT_EQ(after.owner, expected.owner) << beside;
    EXPECT_EQ(after.group, expected.group) << beside;
    EXPECT_EQ(after.acl, expected.acl) << beside;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SaveAccess,
    ::testing::Values(
        // Root of a namespace that does not map the old owner sees the overflow id, which it
        // may map to another account: the file goes to no one, and only the saver keeps its rw.
        AccessCase{.name = "AnOwnerThatTheSaversNamespaceDoesNotMap",
                   .asRoot = true,
                   .owner = kUnmappedOwner,
                   .mode = 0766,
                   .group = 0,
                   .ownerUnmapped = true,
                   .newMode = 0600,
                   .newGroup = 0},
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
        // What answers at /proc/self/fd is the proc file system, but shows another process's
        // descriptors: its folder's file has no ACL, which says nothing of the old file's. (As
        // root, who may follow the other process's descriptors, as a saver of the same id
        // would.)
        AccessCase{
            .name = "AnotherProcesssDescriptorsAtProc",
            .asRoot = true,
            .mode = 0640,
            .acl = {{userObj, 6}, {user, 0, kOtherUser}, {groupObj, 4}, {mask, 4}, {other, 0}},
            .procFdsOfAnother = true,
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
