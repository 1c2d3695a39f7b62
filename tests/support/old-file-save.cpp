#include "old-file-save.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "accounts.h"
#include "desktop.h"
#include "files.h"
#include "launch.h"
#include "proc.h"
#include "sandbox-probes.h"
#include "sandbox.h"
#include "settings.h"
#include "skip.h"
#include "system-calls.h"
#include "texts.h"
#include "tracing.h"

namespace mawtest {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOldText = "an earlier result\n";
constexpr const char* kResultName = "QuizResult.txt";
constexpr const char* kSecondName = "QuizResult-kept.txt";
// The program whose copy a running program's old file is: it waits to be ended.
constexpr const char* kRunningProgram = "/bin/sleep";

fs::path secondNameIn(const fs::path& desktop) {
    return desktop / kSecondName;
}

bool hasAttributes(const OldFileCase& c) {
    return !c.acl.empty() || !c.attributes.empty();
}

// Whether the saver sees `id` as an id that it may give: not one that its namespace leaves
// unmapped, and not the overflow id where some id is unmapped (it may stand for one), or where
// the saver cannot read its namespace's map (/proc hidden).
bool idKnownToSaver(const OldFileCase& c, unsigned id, bool everyIdMapped) {
    if (c.userNamespace && id == kUnmappedId) {
        return false;
    }
    return id != kOverflowId || (everyIdMapped && !c.userNamespace && !c.procHidden);
}

// What the file may hold after an I/O error once the in-place write began (the manual page):
// the new text written over the start of the old one, cut to its length or not yet.
bool partlyWritten(const std::string& now, const std::string& old) {
    const std::string_view line = kResultLine;
    for (std::size_t k = 0; k <= line.size(); ++k) {
        std::string over = old;
        over.replace(0, std::min(k, over.size()), line.substr(0, k));
        if (now == over || now == over.substr(0, line.size())) {
            return true;
        }
    }
    return false;
}

// A read lease on `file`, held by a child as the file's owner, which may take one, until
// `release`; -1 where it could not be taken (then the failure is said).
struct Lease {
    pid_t holder = -1;
    int release = -1;
};

Lease takeReadLease(const fs::path& file, uid_t owner) {
    int ready[2];
    int release[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0) {
        ADD_FAILURE() << errnoText("pipe");
        return {};
    }
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        // The break of the lease is signalled with SIGIO, which would end the holder.
        ::signal(SIGIO, SIG_IGN);
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        ::setfsuid(owner);
        char result = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0 ? 'y' : 'n';
        [[maybe_unused]] const ssize_t said = ::write(ready[1], &result, 1);
        char byte = 0;
        [[maybe_unused]] const ssize_t heard = ::read(release[0], &byte, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char result = 'n';
    const bool heard = ::read(ready[0], &result, 1) == 1;
    ::close(ready[0]);
    if (!heard || result != 'y') {
        ADD_FAILURE() << "no read lease could be taken on " << file;
    }
    return {holder, release[1]};
}

void endProcess(pid_t pid, int signal) {
    if (pid > 0) {
        ::kill(pid, signal);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

void releaseLease(const Lease& lease) {
    if (lease.release >= 0) {
        ::close(lease.release);
        endProcess(lease.holder, 0);
    }
}

// `file`, a copy of a program, started: it runs until it is ended.
pid_t runningProgramOf(const fs::path& file) {
    const pid_t child = ::fork();
    if (child == 0) {
        const char* argv[] = {file.c_str(), "60", nullptr};
        ::execv(file.c_str(), const_cast<char* const*>(argv));
        ::_exit(127);
    }
    // Running it is: its file is mapped once /proc shows the program's own path.
    for (int i = 0; i < 500; ++i) {
        std::error_code error;
        if (fs::read_symlink("/proc/" + std::to_string(child) + "/exe", error) == file) {
            return child;
        }
        std::this_thread::sleep_for(milliseconds(2));
    }
    ADD_FAILURE() << file << " did not start";
    return child;
}

std::string lineOf(const std::string& text) {
    return text.empty() ? "nothing" : "\"" + text.substr(0, text.find('\n')) + "\"";
}

// How a save ends: with the new text, or with its error, before the old file changed or (only
// where it is written in place) after writing began.
enum class Ending { saved, notCreated, notWritten, notWrittenPartly };

const char* endingName(Ending ending) {
    switch (ending) {
        case Ending::saved:
            return "saved";
        case Ending::notCreated:
            return "with \"Error creating the quiz result file.\", the old file whole";
        case Ending::notWritten:
            return "with \"Error writing the quiz result file.\", the old file whole";
        case Ending::notWrittenPartly:
            return "with \"Error writing the quiz result file.\" once writing began";
    }
    return "?";
}

// How the save of `c` that goes `allowed` must end, by what fails on that way. Where room cannot
// be reserved, an old file is written in place only over bytes that it holds, no hole among
// them: the old text, written whole, must be at least as long as the line.
Ending endingOf(const OldFileCase& c, SavePath allowed) {
    if (allowed == SavePath::refused) {
        return Ending::notCreated;
    }
    if (c.fileSizeLimit && *c.fileSizeLimit < kResultLine.size()) {
        return Ending::notWritten;
    }
    const bool inPlace = allowed == SavePath::inPlace;
    switch (c.fault) {
        case Fault::readLease:
        case Fault::runningProgram:
            return inPlace ? Ending::notCreated : Ending::saved;
        case Fault::reservationNoSpace:
            return inPlace ? Ending::notWritten : Ending::saved;
        case Fault::reservationUnsupported:
            return inPlace && kOldText.size() < kResultLine.size() ? Ending::notWritten
                                                                   : Ending::saved;
        case Fault::ioErrorAfterWriting:
            return inPlace ? Ending::notWrittenPartly : Ending::notWritten;
        default:
            return Ending::saved;
    }
}

}  // namespace

const char* faultName(Fault fault) {
    switch (fault) {
        case Fault::none:
            return "none";
        case Fault::groupRefused:
            return "the group's change refused (fchown: EPERM)";
        case Fault::attributeSettingRefused:
            return "an attribute's setting refused (fsetxattr: EOPNOTSUPP)";
        case Fault::attributeReadFails:
            return "an attribute's read failing (fgetxattr: EIO)";
        case Fault::removalFindsNone:
            return "an attribute's removal finding none (fremovexattr: ENODATA)";
        case Fault::readLease:
            return "a read lease held on the old file (a write-open: EWOULDBLOCK)";
        case Fault::runningProgram:
            return "the old file a running program's (a write-open: ETXTBSY)";
        case Fault::reservationNoSpace:
            return "the space's reservation refused (fallocate: ENOSPC)";
        case Fault::reservationUnsupported:
            return "the space's reservation unsupported (fallocate: EOPNOTSUPP)";
        case Fault::ioErrorAfterWriting:
            return "an I/O error once the text is written (fsync: EIO)";
    }
    return "?";
}

const char* pathName(SavePath path) {
    switch (path) {
        case SavePath::renamed:
            return "renamed over";
        case SavePath::inPlace:
            return "written in place";
        case SavePath::refused:
            return "refused";
        case SavePath::either:
            return "either way";
    }
    return "?";
}

uid_t saverOf(const OldFileCase& c) {
    return c.rootSaves ? 0 : kSaver;
}

std::string describe(const OldFileCase& c) {
    std::ostringstream text;
    text << "saver " << (c.rootSaves ? "root" : "4242 (groups 4242 4243)")
         << (c.userNamespace ? " in a user namespace of the ids 0 to 65534" : "") << ", umask 0"
         << std::oct << c.umask << std::dec << ", folder "
         << (c.folderGroup ? "set-group-id, group " + std::to_string(*c.folderGroup)
                           : std::string("without set-group-id"))
         << ", "
         << (c.folderDefaultAcl.empty() ? "no default ACL" : "default ACL " + c.folderDefaultAcl)
         << (c.secondName ? ", the old file of two names" : "")
         << (c.procHidden ? ", /proc hidden" : "")
         << (c.fileSizeLimit ? ", a file size limit of " + std::to_string(*c.fileSizeLimit)
                             : std::string())
         << ", failing: " << faultName(c.fault);
    return text.str();
}

SavePath pathAllowed(const OldFileCase& c, bool saverMayWrite, bool saverMayRead) {
    if (!saverMayWrite) {
        return SavePath::refused;
    }
    // Only the initial namespace maps every id: in any other, the overflow id may stand for one
    // that it does not map.
    const bool everyIdMapped = ::geteuid() == 0 && mappedUserIds() == 0xFFFFFFFFUL;
    const bool idsKnown =
        idKnownToSaver(c, c.owner, everyIdMapped) && idKnownToSaver(c, c.group, everyIdMapped);
    const bool ownerKept = c.rootSaves || c.owner == kSaver;
    // The saver may give a group that it is in, and a set-group-id folder gives its own.
    const bool groupSettable = c.rootSaves || c.group == kSaversGroup ||
                               c.group == kSaversOtherGroup || c.folderGroup == c.group;
    const bool attributesSettable =
        c.rootSaves || std::none_of(c.attributes.begin(), c.attributes.end(),
                                    [](const auto& a) { return a.first.starts_with("security."); });
    const bool exact = idsKnown && ownerKept && groupSettable && saverMayRead && attributesSettable;
    SavePath path = exact ? SavePath::renamed : SavePath::inPlace;
    if (exact) {
        switch (c.fault) {
            case Fault::attributeSettingRefused:
                path = hasAttributes(c) ? SavePath::inPlace : SavePath::either;
                break;
            case Fault::groupRefused:
            case Fault::attributeReadFails:
            case Fault::removalFindsNone:
                path = SavePath::either;
                break;
            default:
                break;
        }
    }
    if (path == SavePath::inPlace && c.secondName) {
        return SavePath::refused;
    }
    return path;
}

std::string judgedSavesUnavailable(const fs::path& folder) {
    const fs::path probe = folder / "acl-probe";
    writeFile(probe, "");
    std::string failed = setAcl(probe, AclType::access, "u::rw-,u:7777:rw-,g::---,m::rw-,o::---");
    if (failed.empty() && ::lsetxattr(probe.c_str(), "user.probe", "", 0, 0) != 0) {
        failed = errnoText("setting a user.* attribute");
    }
    fs::remove(probe);
    return failed.empty() ? ""
                          : "the file system of " + folder.string() +
                                " keeps no ACL or user attribute (" + failed + ")";
}

const std::vector<Identity>& pool() {
    static const std::vector<Identity> everyone = {
        {0, 0, {0}},
        {kSaver, kSaversGroup, {kSaversGroup, kSaversOtherGroup}},
        {5555, 5555, {}},
        {5555, 5555, {kSaversGroup}},
        {6666, 6666, {}},
        {6666, 6666, {kSaversOtherGroup, 5555}},
        {7777, 7777, {}},
        {7777, 7777, {kSaversGroup}},
        {7777, 7777, {kSaversOtherGroup}},
        {7777, 7777, {6666}},
        {8888, 8888, {5555, 6666}},
        {kOverflowId, kOverflowId, {}},
        {kUnmappedId, kUnmappedId, {kOverflowId}},
        {8888, 8888, {kUnmappedId}},
    };
    return everyone;
}

OldFileSaves::OldFileSaves() : workspace(scoped.workspace) {}

void OldFileSaves::setUp() {
    // As root of a user namespace of the account's subordinate ids, where the tests are not
    // root: the files get other owners there, and the workspace is removed from there too.
    MAWTEST_REQUIRE(subordinateIdsUnavailable());
    ASSERT_EQ(enterSubordinateIds(), "");
    MAWTEST_REQUIRE(testDesktopUnavailable());
    MAWTEST_REQUIRE(otherUserUnavailable());
    MAWTEST_REQUIRE(otherAccountsBarredFrom(fs::temp_directory_path()));
    MAWTEST_REQUIRE(straceUnavailable());
    program = installProgram(workspace.bin(), "MAWQUIZ_PART2");
    resetTestDesktop(workspace);
    desktop = testDesktop(workspace);
    MAWTEST_REQUIRE(judgedSavesUnavailable(desktop));
    // The kernel's answers can be trusted: one that must say yes does, one that must say no
    // does, and root is let read what nobody may.
    const fs::path open = desktop / "open-to-all";
    const fs::path shut = desktop / "shut-to-all";
    writeFile(open, "");
    writeFile(shut, "");
    fs::permissions(desktop, static_cast<fs::perms>(0755));
    fs::permissions(open, static_cast<fs::perms>(0666));
    fs::permissions(shut, static_cast<fs::perms>(0000));
    const int folder = ::open(desktop.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const Identity stranger = {7777, 7777, {6666}};
    EXPECT_EQ(kernelAllows(folder, "open-to-all", stranger), std::optional<unsigned>(6));
    EXPECT_EQ(kernelAllows(folder, "shut-to-all", stranger), std::optional<unsigned>(0));
    EXPECT_EQ(kernelAllows(folder, "shut-to-all", {0, 0, {0}}), std::optional<unsigned>(6));
    ::close(folder);
    fs::remove(open);
    fs::remove(shut);
}

void OldFileSaves::makeOldFile(const OldFileCase& c) {
    // The folder itself stays, so that a descriptor of it held across cases still names it.
    std::error_code ignored;
    for (const std::string& entry : entriesBelow(desktop)) {
        fs::remove_all(desktop / entry, ignored);
    }
    const uid_t saver = saverOf(c);
    const gid_t saversGroup = c.rootSaves ? 0 : kSaversGroup;
    ASSERT_EQ(::chown(workspace.home().c_str(), saver, saversGroup), 0);
    ASSERT_EQ(::chown(desktop.c_str(), saver, c.folderGroup.value_or(saversGroup)), 0);
    ASSERT_EQ(::chmod(desktop.c_str(), c.folderGroup ? 02755 : 0755), 0);
    ASSERT_EQ(setAcl(desktop, AclType::folderDefault, c.folderDefaultAcl), "");
    const fs::path file = desktop / kResultName;
    if (c.fault == Fault::runningProgram) {
        fs::copy_file(kRunningProgram, file);
    } else {
        writeFile(file, std::string(kOldText));
    }
    // The folder's default ACL is no part of the old file's access: the case's ACL is. The
    // attributes come after the owner's change, which takes a file capability away.
    ASSERT_EQ(setAcl(file, AclType::access, ""), "");
    ASSERT_EQ(::chown(file.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    for (const auto& [name, value] : c.attributes) {
        ASSERT_EQ(::lsetxattr(file.c_str(), name.c_str(), value.data(), value.size(), 0), 0)
            << errnoText("setting " + name);
    }
    ASSERT_EQ(setAcl(file, AclType::access, c.acl), "");
    if (c.secondName) {
        fs::create_hard_link(file, secondNameIn(desktop));
    }
}

Launch OldFileSaves::saverLaunch(const OldFileCase& c, const fs::path& executable,
                                 std::string input) const {
    Launch launch = launchOf(workspace, executable, std::move(input));
    launch.umask = c.umask;
    launch.timeout = milliseconds(20000);
    launch.coreSizeLimit = 0;
    if (!c.rootSaves) {
        const fs::path home = workspace.root / "accounts/quizzer";
        fs::create_directories(home);
        const fs::path passwd = workspace.root / "passwd";
        writeFile(passwd, "root:x:0:0:root:/root:/bin/sh\nquizzer:x:4242:4242:Quiz Taker:" +
                              home.string() + ":/bin/sh\n");
        launch.sandbox.passwd = passwd;
        mountWorkspaceHome(workspace, launch, home);
        launch.sandbox.uid = kSaver;
        launch.sandbox.gid = kSaversGroup;
        launch.sandbox.groups = {kSaversGroup, kSaversOtherGroup};
    }
    if (c.userNamespace) {
        launch.sandbox.mappedIds = kUnmappedId;
    }
    if (c.fileSizeLimit) {
        launch.fileSizeLimit = *c.fileSizeLimit;
    }
    if (c.procHidden) {
        launch.sandbox.procHidden = true;
        keepSanitizersWithoutProc(launch);
    }
    return launch;
}

Launch OldFileSaves::answerNo(const OldFileCase& c) const {
    const Launch launch = saverLaunch(c, program, "no\n");
    const auto failing = [&](const std::string& calls, const std::string& error) {
        return traced(launch,
                      {"-e", "trace=" + calls, "-e", "inject=" + calls + ":error=" + error});
    };
    switch (c.fault) {
        case Fault::groupRefused:
            return failing("fchown,fchownat,chown,lchown", "EPERM");
        case Fault::attributeSettingRefused:
            return failing("fsetxattr,setxattr,lsetxattr", "EOPNOTSUPP");
        case Fault::attributeReadFails:
            return failing("fgetxattr,getxattr,lgetxattr", "EIO");
        case Fault::removalFindsNone:
            return failing("fremovexattr,removexattr,lremovexattr", "ENODATA");
        case Fault::reservationNoSpace:
            return failing("fallocate", "ENOSPC");
        case Fault::reservationUnsupported:
            return failing("fallocate", "EOPNOTSUPP");
        case Fault::ioErrorAfterWriting:
            return failing("fsync,fdatasync", "EIO");
        default:
            return launch;
    }
}

Judged OldFileSaves::saveAndJudge(const OldFileCase& c) {
    makeOldFile(c);
    if (::testing::Test::HasFatalFailure()) {
        return {SavePath::either, "the old file could not be made"};
    }
    // The kernel's answer for the saver, as it runs: from the tests' own namespace where the
    // saver is in it, else asked by `test` (faccessat) from the saver's own, where root may have
    // no power over a file of an id that it does not map.
    const auto saverMay = [&](const char* what) {
        if (!c.userNamespace) {
            const int folder = ::open(desktop.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            const auto answers = kernelAnswers(folder, kResultName, {pool()[c.rootSaves ? 0 : 1]});
            ::close(folder);
            return (answers[0].value_or(0) & (what == std::string_view("-w") ? 2U : 4U)) != 0;
        }
        Launch probe = saverLaunch(c, "/usr/bin/test");
        probe.argv = {"/usr/bin/test", what, (desktop / kResultName).string()};
        const Outcome outcome = run(probe);
        EXPECT_TRUE(outcome.exitCode == 0 || outcome.exitCode == 1) << mawtest::describe(outcome);
        return outcome.exitCode == 0;
    };
    return saveAndJudge(c, pathAllowed(c, saverMay("-w"), saverMay("-r")));
}

Judged OldFileSaves::saveAndJudge(const OldFileCase& c, SavePath allowed) {
    makeOldFile(c);
    if (::testing::Test::HasFatalFailure()) {
        return {SavePath::either, "the old file could not be made"};
    }
    const fs::path file = desktop / kResultName;
    const int folder = ::open(desktop.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const FileState old = fileStateOf(file);
    const std::string oldText = readFile(file);
    const auto before = kernelAnswers(folder, kResultName, pool());

    pid_t running = -1;
    Lease lease;
    if (c.fault == Fault::runningProgram) {
        // Started while its mode lets root start it; the mode (the ACL's mask in its group
        // bits) then put back.
        EXPECT_EQ(::chmod(file.c_str(), 0700), 0);
        running = runningProgramOf(file);
        EXPECT_EQ(::chmod(file.c_str(), old.mode), 0);
    } else if (c.fault == Fault::readLease) {
        lease = takeReadLease(file, c.owner);
    }
    const Outcome outcome = run(answerNo(c));
    releaseLease(lease);
    endProcess(running, SIGKILL);

    const FileState now = fileStateOf(file);
    const std::string nowText = readFile(file);
    const auto after = kernelAnswers(folder, kResultName, pool());
    ::close(folder);

    Judged judged;
    // What the program printed, without a sanitized build's own lines (/proc hidden, say).
    const std::string err = programsOwnErrors(outcome);
    const bool sameFile = now.device == old.device && now.inode == old.inode;
    std::ostringstream found;
    const Ending due = endingOf(c, allowed);
    Ending ended = Ending::saved;
    if (outcome.timedOut || !outcome.setupError.empty()) {
        found << "  the run did not end: " << mawtest::describe(outcome) << "\n";
    } else if (outcome.exitCode == 0) {
        judged.path = sameFile ? SavePath::inPlace : SavePath::renamed;
        if (!err.empty() || nowText != kResultLine) {
            found << "  saved with status 0, but " << lineOf(err) << " on standard error"
                  << " and " << lineOf(nowText) << " in the file\n";
        }
    } else {
        judged.path = SavePath::refused;
        ended = err == kResultNotCreated ? Ending::notCreated : Ending::notWritten;
        if (outcome.exitCode != 1 || (err != kResultNotCreated && err != kResultNotWritten)) {
            found << "  failed otherwise than with an error and status 1: "
                  << mawtest::describe(outcome) << "\n";
        }
        if (!sameFile) {
            found << "  failed, and the name holds another file than the old one\n";
        } else if (nowText != oldText &&
                   !(due == Ending::notWrittenPartly && partlyWritten(nowText, oldText))) {
            found << "  failed, and the old file holds " << lineOf(nowText)
                  << ", neither its old text whole nor, after an I/O error once writing began, "
                     "what the manual page allows\n";
        }
        if (ended == Ending::notWritten && due == Ending::notWrittenPartly) {
            ended = Ending::notWrittenPartly;
        }
    }
    // The way that it went and how it ended, against what the case allows.
    if (found.str().empty()) {
        const bool wayAllowed =
            allowed == SavePath::either
                ? judged.path != SavePath::refused || (c.secondName && ended == Ending::notCreated)
                : judged.path == allowed ||
                      (judged.path == SavePath::refused && due != Ending::saved);
        if (!wayAllowed || (allowed != SavePath::either && ended != due)) {
            found << "  the save went " << pathName(judged.path) << " and ended "
                  << endingName(ended) << ", where the case allows " << pathName(allowed)
                  << ", ending " << endingName(due) << "\n";
        }
    }
    // Exact, whatever the way: the old file as it was, or a new one that is it to everyone. The
    // kernel drops security.capability from a file that is written, and no save keeps it.
    found << inexactness(old, now, {"security.capability"})
          << changedAnswers(pool(), before, after);
    std::vector<std::string> names = {kResultName};
    if (c.secondName) {
        names.push_back(kSecondName);
        std::sort(names.begin(), names.end());
        const fs::path second = secondNameIn(desktop);
        const FileState kept = fileStateOf(second);
        if (kept.inode != old.inode || readFile(second) != oldText ||
            !inexactness(old, kept).empty()) {
            found << "  the second name no longer holds the old file as it was\n";
        }
        if (judged.path == SavePath::inPlace) {
            found << "  a file of two names was written in place\n";
        }
    }
    if (entriesBelow(desktop) != names) {
        found << "  more than the old file's names is left in the folder\n";
    }
    if (!found.str().empty()) {
        std::ostringstream text;
        text << "case";
        if (c.seed != 0) {
            text << " of seed " << c.seed << " (MAWQUIZ_ACCESS_SEED=" << c.seed << ")";
        }
        text << ": " << describe(c) << "\n  old file:\n"
             << getfaclText(old) << "  new file:\n"
             << getfaclText(now) << found.str();
        judged.found = text.str();
    }
    return judged;
}

}  // namespace mawtest
