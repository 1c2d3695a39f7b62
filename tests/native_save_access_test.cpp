// The result file saved over an old one, row by row, each row a way that the save must go: a new
// file renamed over the old one where it can be the old one exactly, the old one written in
// place everywhere else, a file of two names that cannot be renamed over refused. Every row is
// judged as the random saves are (support/old-file-save.h): the owner, group, permission bits
// and extended attributes the old file's byte for byte, each identity's access the same to the
// kernel, and the text the new line or the old one whole with the error.
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "files.h"
#include "old-file-save.h"
#include "proc.h"
#include "skip.h"
#include "system-calls.h"
#include "tables.h"

namespace mawtest {
namespace {

// A file capability (security.capability, revision 2): cap_net_bind_service permitted.
const std::string kFileCapability(
    "\x00\x00\x00\x02\x00\x04\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00",
    20);

struct SaveRow {
    const char* name;
    OldFileCase old;
    SavePath path;
    // Where the tests do not run in the initial user namespace, the way that the save goes
    // instead: there the overflow id may stand for an id that is not mapped.
    std::optional<SavePath> outsideTheInitialNamespace = std::nullopt;
};

// Why a security.* attribute other than a file capability cannot be given here: that takes
// root of the initial user namespace (CAP_SYS_ADMIN there), and a file system that keeps them.
std::string securityAttributesUnavailable(const std::filesystem::path& folder) {
    const std::filesystem::path probe = folder / "security-probe";
    writeFile(probe, "");
    const bool set = ::lsetxattr(probe.c_str(), "security.mawquiz", "kept", 4, 0) == 0;
    const std::string failure = set ? "" : errnoText("setting a security.* attribute");
    std::filesystem::remove(probe);
    return set ? "" : failure + " (it takes root of the initial user namespace)";
}

class SaveAccess : public ::testing::TestWithParam<SaveRow>, public OldFileSaves {
protected:
    void SetUp() override {
        setUp();
        const auto& attributes = GetParam().old.attributes;
        if (!IsSkipped() && !HasFatalFailure() &&
            std::any_of(attributes.begin(), attributes.end(), [](const auto& attribute) {
                return attribute.first == "security.mawquiz";
            })) {
            MAWTEST_REQUIRE(securityAttributesUnavailable(desktop));
        }
    }
};

TEST_P(SaveAccess, TheFileIsKeptExactlyOnItsWay) {
    const SaveRow& row = GetParam();
    const bool initialNamespace = ::geteuid() == 0 && mappedUserIds() == 0xFFFFFFFFUL;
    const SavePath path =
        initialNamespace ? row.path : row.outsideTheInitialNamespace.value_or(row.path);
    const Judged judged = saveAndJudge(row.old, path);
    EXPECT_TRUE(judged.found.empty()) << judged.found;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SaveAccess,
    ::testing::Values(
        // ---- Renamed: the new file can be the old one exactly ----
        // The account's own file, with an ACL naming another user and a user attribute, in a
        // folder whose default ACL would give the new file another.
        SaveRow{"AnAccountsFileWithAnAclAndAUserAttribute",
                {.mode = 0660,
                 .acl = "u::rw-,u:5555:rw-,g::---,m::rw-,o::---",
                 .attributes = {{"user.xdg.comment", "kept"}},
                 .folderDefaultAcl = "u::rwx,u:7777:rw-,g::r-x,m::rwx,o::r-x"},
                SavePath::renamed},
        // A shared folder hands new files its group; the old file's, the account's own, is set.
        SaveRow{"AGroupThatTheAccountIsIn",
                {.group = kSaversGroup, .mode = 0640, .folderGroup = 5555},
                SavePath::renamed},
        // The folder's default ACL would give the new file one; the old file has none.
        SaveRow{"AFolderWithADefaultAclAndAnOldFileWithout",
                {.mode = 0660, .folderDefaultAcl = "u::rwx,u:5555:rw-,g::r-x,m::rwx,o::r-x"},
                SavePath::renamed},
        // Its other name keeps the old file; the result file's name gets the new one.
        SaveRow{"AnAccountsFileOfTwoNames", {.mode = 0644, .secondName = true}, SavePath::renamed},
        // Root gives the new file the old owner: a user 5555 who might not read its own
        // ----r--r-- file stays shut out.
        SaveRow{"AnotherUsersFileSavedByRoot",
                {.rootSaves = true, .owner = 5555, .group = 5555, .mode = 0044},
                SavePath::renamed},
        // Its entry for the user 5555 counts for nothing while 5555 owns the file, and stays so.
        SaveRow{"AnotherUsersAclSavedByRoot",
                {.rootSaves = true,
                 .owner = 5555,
                 .group = 5555,
                 .mode = 0060,
                 .acl = "u::---,u:5555:rw-,g::---,m::rw-,o::---"},
                SavePath::renamed},
        // Root may give any group.
        SaveRow{"AnotherGroupOfRootsFile",
                {.rootSaves = true, .owner = 0, .group = 5555, .mode = 0640},
                SavePath::renamed},
        // Root of a user namespace that maps the old owner and group: they are no overflow ids,
        // and the file is renamed over as anywhere.
        SaveRow{"AnotherUsersFileSavedByRootInANamespaceThatMapsIt",
                {.rootSaves = true,
                 .owner = 5555,
                 .group = 6666,
                 .mode = 0640,
                 .acl = "u::rw-,u:7777:r--,g::r--,m::r--,o::---",
                 .attributes = {{"user.xdg.comment", "kept"}},
                 .userNamespace = true},
                SavePath::renamed},
        SaveRow{"AnAccountsFileInANamespaceThatMapsIt",
                {.mode = 0640, .userNamespace = true},
                SavePath::renamed},
        // nobody's own file, saved by root: in the initial namespace the id is nobody's, and
        // nowhere else can it be told from an unmapped one.
        SaveRow{"NobodysFileSavedByRoot",
                {.rootSaves = true, .owner = kOverflowId, .group = kOverflowId, .mode = 0640},
                SavePath::renamed,
                SavePath::inPlace},
        // /proc a tmpfs of nothing: what the save reads of the old file, it reads through it.
        SaveRow{"AnAccountsFileWithAnAclWithoutProc",
                {.mode = 0640,
                 .acl = "u::rw-,u:5555:---,g::r--,m::r--,o::---",
                 .attributes = {{"user.xdg.comment", "kept"}},
                 .procHidden = true},
                SavePath::renamed},

        // ---- Written in place: a new file could not be the old one ----
        // The account may write another user's file, which it cannot give back.
        SaveRow{"AnotherUsersFile",
                {.owner = 5555,
                 .group = 5555,
                 .mode = 0666,
                 .attributes = {{"user.xdg.comment", "kept"}}},
                SavePath::inPlace},
        // Root gave the account's file a group that the account is not in.
        SaveRow{"AGroupThatTheAccountIsNotIn",
                {.group = 5555, .mode = 0640, .acl = "u::rw-,g::r--,g:4243:rw-,m::rw-,o::---"},
                SavePath::inPlace},
        // An attribute that the account cannot set.
        SaveRow{"ASecurityAttributeAsAnAccount",
                {.mode = 0644,
                 .attributes = {{"security.mawquiz", "kept"}, {"user.xdg.comment", "kept"}}},
                SavePath::inPlace},
        // A file capability, which the kernel drops from any file that is written, and which no
        // save keeps: the file can still be renamed over.
        SaveRow{"AFileCapability",
                {.mode = 0755,
                 .attributes = {{"security.capability", kFileCapability},
                                {"user.xdg.comment", "kept"}}},
                SavePath::renamed},
        // Root of a namespace that does not map the old owner sees the overflow id, which it
        // maps to another account: a new file could go to no one.
        SaveRow{"AnOwnerThatRootsNamespaceDoesNotMap",
                {.rootSaves = true,
                 .owner = kUnmappedId,
                 .group = 0,
                 .mode = 0766,
                 .userNamespace = true},
                SavePath::inPlace},
        SaveRow{"AnOwnerThatTheAccountsNamespaceDoesNotMap",
                {.owner = kUnmappedId, .group = kUnmappedId, .mode = 0666, .userNamespace = true},
                SavePath::inPlace},
        // The account's own file that it may write and not read: its attributes cannot be read.
        SaveRow{"AFileThatTheAccountMayNotRead", {.mode = 0200}, SavePath::inPlace},
        // As on a file system that keeps no ACL, or no user attribute.
        SaveRow{"TheAttributesCannotBeSet",
                {.mode = 0660,
                 .acl = "u::rw-,u:5555:rw-,g::---,m::rw-,o::---",
                 .fault = Fault::attributeSettingRefused},
                SavePath::inPlace},
        SaveRow{"TheAttributesCannotBeRead",
                {.mode = 0644,
                 .attributes = {{"user.xdg.comment", "kept"}},
                 .fault = Fault::attributeReadFails},
                SavePath::inPlace},

        // ---- Refused: the old file whole, with the error ----
        // Another user's file of two names: written in place, both would change.
        SaveRow{"AnotherUsersFileOfTwoNames",
                {.owner = 5555, .group = 5555, .mode = 0666, .secondName = true},
                SavePath::refused},
        // The account's own file that it may not write.
        SaveRow{"AFileThatTheAccountMayNotWrite", {.mode = 0444}, SavePath::refused},

        // ---- Written in place, a step failing: the old file whole, with the error ----
        // A size limit below the text: the write is refused before it begins.
        SaveRow{"ASizeLimitOnTheWayInPlace",
                {.owner = 5555, .group = 5555, .mode = 0666, .fileSizeLimit = 10},
                SavePath::inPlace},
        // Another process holds a read lease, whose break the write-open would wait for.
        SaveRow{"ALeaseOnTheWayInPlace",
                {.owner = 5555, .group = 5555, .mode = 0666, .fault = Fault::readLease},
                SavePath::inPlace},
        // The old file is a running program's.
        SaveRow{"ARunningProgramOnTheWayInPlace",
                {.owner = 5555, .group = 5555, .mode = 0777, .fault = Fault::runningProgram},
                SavePath::inPlace},
        // No room for the text.
        SaveRow{"AFullDiskOnTheWayInPlace",
                {.owner = 5555, .group = 5555, .mode = 0666, .fault = Fault::reservationNoSpace},
                SavePath::inPlace}),
    ByName());

}  // namespace
}  // namespace mawtest
