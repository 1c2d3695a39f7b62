// The follow-up program as a user meets it: greeting, question, one word, and then the video
// handed to the web handler, the result file on the desktop, or an error. Runs that may write
// the result file do so on a desktop of the test's own: a private mount over the account's
// home natively, the test's Wine prefix under Wine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "accounts.h"
#include "desktop.h"
#include "files.h"
#include "launch.h"
#include "run.h"
#include "settings.h"
#include "skip.h"
#include "standin.h"
#include "system-calls.h"
#include "tables.h"
#include "target.h"
#include "texts.h"
#include "tracing.h"
#include "workspace.h"

namespace mawtest {
namespace {

class FollowUp : public ::testing::Test {
public:
    void SetUp() override {
        workspace = makeWorkspace();
        program = installProgram(workspace.bin(), "MAWQUIZ_PART2");
        name = logonName();
        ASSERT_FALSE(name.empty()) << "the tests' own account has no name";
        MAWTEST_REQUIRE(testDesktopUnavailable());
        desktop = testDesktop(workspace);
        resetTestDesktop(workspace);
    }

    void TearDown() override {
        // The prefix's desktop outlives the workspace: leave it as the next test expects it.
        resetTestDesktop(workspace);
        removeWorkspace(workspace);
    }

    Outcome answer(std::string input) {
        Launch launch = launchOf(workspace, program, std::move(input));
        // The web handler talks on both streams; none of it may reach the user's console.
        // Natively the pipes are read until every process that holds them has closed them, so
        // that anything the handler wrote to them is seen.
        launch.readUntilClosed = !target().underWine;
        // Whatever the program started has ended by the time the checks look.
        launch.awaitDescendants = true;
        const Outcome outcome = run(launch);
        EXPECT_FALSE(outcome.timedOut) << describe(outcome);
        return outcome;
    }

    fs::path resultFile() const {
        return desktop / "QuizResult.txt";
    }

    std::string prompt() const {
        return lines(greetingAndQuestion(name));
    }

    Workspace workspace;
    fs::path program;
    std::string name;
    fs::path desktop;
};

struct Reply {
    const char* name;
    std::string input;
};

class FollowUpYes : public FollowUp, public ::testing::WithParamInterface<Reply> {};

TEST_P(FollowUpYes, HandsTheVideoToTheWebHandlerAndPrintsNothingMore) {
    const Outcome outcome = answer(GetParam().input);
    EXPECT_EQ(outcome.out, prompt()) << describe(outcome);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(waitForFile(workspace.webRecord(), milliseconds(20000)), videoRecord());
    EXPECT_FALSE(fs::exists(resultFile()));
}

INSTANTIATE_TEST_SUITE_P(Table, FollowUpYes,
                         ::testing::Values(Reply{"Yes", "yes\n"}, Reply{"WithoutLineEnd", "yes"},
                                           Reply{"AfterBlankLinesAndFollowedByMoreWords",
                                                 "\n \t\n  yes it went great\n"}),
                         ByName());

class FollowUpNo : public FollowUp, public ::testing::WithParamInterface<Reply> {};

TEST_P(FollowUpNo, WritesTheResultFileToTheDesktop) {
    const Outcome outcome = answer(GetParam().input);
    EXPECT_EQ(outcome.out, prompt() + lines(kCheckDesktop)) << describe(outcome);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.exitCode, 0);
    const std::string content = readFile(resultFile());
    EXPECT_EQ(content, lines(kResultLine));
    // 21 characters of text and the line end: LF here, CR LF in a Windows text file.
    EXPECT_EQ(content.size(), target().underWine ? 23U : 22U);
    EXPECT_FALSE(fs::exists(workspace.webRecord()));
}

INSTANTIATE_TEST_SUITE_P(Table, FollowUpNo,
                         ::testing::Values(Reply{"No", "no\n"}, Reply{"WithoutLineEnd", "no"},
                                           Reply{"FollowedByMoreWords", "no thanks, I was awful\n"},
                                           Reply{"AfterBlankLines", "\n\n   no\n"}),
                         ByName());

TEST_F(FollowUp, NoReplacesAnEarlierResultFile) {
    writeFile(resultFile(), "an earlier result, longer than the new one\nand a second line\n");
    const Outcome first = answer("no\n");
    EXPECT_EQ(first.exitCode, 0) << describe(first);
    EXPECT_EQ(readFile(resultFile()), lines(kResultLine));

    const Outcome second = answer("no\n");
    EXPECT_EQ(second.exitCode, 0) << describe(second);
    EXPECT_EQ(readFile(resultFile()), lines(kResultLine));
}

class FollowUpInvalid : public FollowUp, public ::testing::WithParamInterface<Reply> {};

TEST_P(FollowUpInvalid, EndsWithAnErrorAndDoesNothing) {
    const Outcome outcome = answer(GetParam().input);
    EXPECT_EQ(outcome.out, prompt()) << describe(outcome);
    EXPECT_EQ(outcome.err, lines(kInvalidAnswer));
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_FALSE(fs::exists(resultFile()));
    // The run has waited for everything the program started: a handler would have recorded.
    EXPECT_FALSE(fs::exists(workspace.webRecord()));
}

INSTANTIATE_TEST_SUITE_P(Table, FollowUpInvalid,
                         ::testing::Values(Reply{"CapitalYes", "Yes\n"},
                                           Reply{"AllCapitalYes", "YES\n"},
                                           Reply{"CapitalNo", "No\n"}, Reply{"Y", "y\n"},
                                           Reply{"N", "n\n"}, Reply{"Longer", "yess\n"},
                                           Reply{"Punctuated", "no.\n"},
                                           Reply{"OtherWord", "maybe\n"}, Reply{"EmptyInput", ""},
                                           Reply{"OnlyBlanks", "  \n\t\n"}),
                         ByName());

TEST_F(FollowUp, NoWithoutADesktopFolderReportsTheFile) {
    fs::remove_all(desktop);
    const Outcome outcome = answer("no\n");
    EXPECT_EQ(outcome.out, prompt()) << describe(outcome);
    EXPECT_EQ(outcome.err, lines(kResultNotCreated));
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_FALSE(fs::exists(desktop));
}

// Makes `folder` refuse every new file for as long as it lives: for root, whom no mode stops, by
// the folder's immutable flag; for any other account by its mode, 0555. `failure` says what did
// not work, or is empty.
struct RefusingFolder {
    explicit RefusingFolder(fs::path refused) : folder(std::move(refused)) {
        if (::geteuid() != 0) {
            fs::permissions(folder, static_cast<fs::perms>(0555));
            return;
        }
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int flags = 0;
        if (fd < 0 || ::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
            failure = errnoText("reading the flags of " + folder.string());
        } else {
            flags |= FS_IMMUTABLE_FL;
            if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) {
                failure = errnoText("making " + folder.string() + " immutable");
            }
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
    RefusingFolder(const RefusingFolder&) = delete;
    RefusingFolder& operator=(const RefusingFolder&) = delete;
    ~RefusingFolder() {
        if (::geteuid() != 0) {
            fs::permissions(folder, fs::perms::owner_all);
            return;
        }
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_IMMUTABLE_FL;
            EXPECT_EQ(::ioctl(fd, FS_IOC_SETFLAGS, &flags), 0)
                << errnoText("making " + folder.string() + " mutable again");
        }
        if (fd >= 0) {
            ::close(fd);
        }
    }
    fs::path folder;
    std::string failure;
};

// A desktop that takes no new file, as the account's own folder that it made read-only: the
// new file cannot be made, and nothing is left.
TEST_F(FollowUp, NoWhereTheDesktopTakesNoNewFileReportsTheFile) {
    Outcome outcome;
    {
        const RefusingFolder refusing(desktop);
        ASSERT_EQ(refusing.failure, "");
        outcome = answer("no\n");
    }
    EXPECT_EQ(outcome.out, prompt()) << describe(outcome);
    EXPECT_EQ(outcome.err, lines(kResultNotCreated));
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(entriesBelow(desktop), std::vector<std::string>{});
}

// An earlier result file of the account's own in a desktop that takes no new file. On POSIX it
// is written in place, as any file that a new file cannot replace is; on Windows, where the
// new file always takes the name, that is an error, and the old file stays as it was.
TEST_F(FollowUp, NoWhereTheDesktopTakesNoNewFileWritesAnEarlierFileInPlace) {
    const std::string earlier = "an earlier result, longer than the new one\nand a second line\n";
    writeFile(resultFile(), earlier);
    struct stat before {};
    ASSERT_EQ(::stat(resultFile().c_str(), &before), 0) << errnoText("stat");
    Outcome outcome;
    {
        const RefusingFolder refusing(desktop);
        ASSERT_EQ(refusing.failure, "");
        outcome = answer("no\n");
    }
    EXPECT_EQ(entriesBelow(desktop), std::vector<std::string>{"QuizResult.txt"});
    if (target().underWine) {
        EXPECT_EQ(outcome.err, lines(kResultNotCreated)) << describe(outcome);
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_EQ(readFile(resultFile()), earlier);
        return;
    }
    EXPECT_EQ(outcome.err, "") << describe(outcome);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(readFile(resultFile()), lines(kResultLine));
    struct stat after {};
    ASSERT_EQ(::stat(resultFile().c_str(), &after), 0) << errnoText("stat");
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced, not written in place";
}

// A disk that fills up: a file size limit that no file may grow past by a byte.
struct DiskFull {
    const char* name;
    // Whether SIGXFSZ, which a write past the limit raises, is ignored when the program starts.
    // At its default action it ends the process, unless the program holds it off.
    bool fileSizeSignalIgnored;
    bool nativeOnly;
};

class FollowUpDiskFull : public FollowUp, public ::testing::WithParamInterface<DiskFull> {};

TEST_P(FollowUpDiskFull, NoReportsTheFailedWriteAndKeepsTheOldFile) {
    const std::string earlier = "an earlier result\n";
    writeFile(resultFile(), earlier);
    // Standard output stays on a pipe: a limit holds for output to a file too.
    Launch launch = launchOf(workspace, program, "no\n");
    launch.fileSizeLimit = 0;
    launch.fileSizeSignalIgnored = GetParam().fileSizeSignalIgnored;
    const Outcome outcome = run(launch);
    EXPECT_EQ(outcome.out, prompt()) << describe(outcome);
    EXPECT_EQ(outcome.err, lines(kResultNotWritten));
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(readFile(resultFile()), earlier);
    // Nothing of the new file is left beside it.
    EXPECT_EQ(entriesBelow(desktop), std::vector<std::string>{"QuizResult.txt"});
}

// Wine writes files of its own as it starts, which the signal would end.
INSTANTIATE_TEST_SUITE_P(
    Table, FollowUpDiskFull,
    ::testing::ValuesIn(rowsForTarget(std::vector<DiskFull>{
        {.name = "SignalIgnored", .fileSizeSignalIgnored = true, .nativeOnly = false},
        {.name = "SignalAtItsDefault", .fileSizeSignalIgnored = false, .nativeOnly = true}})),
    ByName());

// The flush of the new file to the disk fails, as a failing disk makes it: natively the fsync of
// the new file, under Wine the fsync that FlushFileBuffers makes in the program's own process.
// Natively, native_save_test.cpp fails the flush too (SaveStepFails, the row TheFlush), as one of
// the steps of the save that it finds in a traced run, with its old file and its folder checked.
TEST_F(FollowUp, NoWhenTheFlushFailsReportsTheFailedWriteAndKeepsTheOldFile) {
    MAWTEST_REQUIRE(straceUnavailable());
    const std::string earlier = "an earlier result\n";
    writeFile(resultFile(), earlier);
    const fs::path record = workspace.root / "calls.strace";
    const int flush = flushOfFileWith(launchOf(workspace, program, "no\n"), kResultLine, record);
    ASSERT_GT(flush, 0) << "the save failed, or never flushed the result file to the disk";

    writeFile(resultFile(), earlier);
    const Outcome outcome =
        run(injectedAt(launchOf(workspace, program, "no\n"), "fsync", flush, "error=EIO"));
    EXPECT_EQ(outcome.out, prompt()) << describe(outcome);
    EXPECT_EQ(outcome.err, lines(kResultNotWritten));
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(readFile(resultFile()), earlier);
    EXPECT_EQ(entriesBelow(desktop), std::vector<std::string>{"QuizResult.txt"});
}

// Something other than a file of the user's at the name, planted by someone else: it is
// replaced by the new file, and whatever it leads to stays as it was.
struct PlantedName {
    const char* name;
    // Puts something at `at` that leads to `victim`, a file outside the desktop, or one beside
    // `at` where `victimOnDesktop` is set.
    void (*plant)(const fs::path& at, const fs::path& victim);
    bool nativeOnly = false;
    // A hard link joins two names of one file system, and the temporary folder need not be
    // the desktop's (a tmpfs /tmp, and the Wine prefix's desktop in the build tree): the linked
    // file lies beside the result file, two names of one folder.
    bool victimOnDesktop = false;
};

class FollowUpPlanted : public FollowUp, public ::testing::WithParamInterface<PlantedName> {};

TEST_P(FollowUpPlanted, NoReplacesWhatLiesAtTheNameAndLeavesWhatItLeadsToAlone) {
    const bool onDesktop = GetParam().victimOnDesktop;
    const fs::path victim = onDesktop ? desktop / "Linked.txt" : workspace.root / "victim.txt";
    const std::string precious = "a file that the follow-up must never write\n";
    writeFile(victim, precious);
    GetParam().plant(resultFile(), victim);
    const Outcome outcome = answer("no\n");
    EXPECT_EQ(outcome.out, prompt() + lines(kCheckDesktop)) << describe(outcome);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(readFile(victim), precious);
    EXPECT_EQ(fs::hard_link_count(victim), 1U);
    EXPECT_FALSE(fs::exists(fs::symlink_status(victim.parent_path() / "nowhere.txt")));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(resultFile())));
    EXPECT_EQ(fs::hard_link_count(resultFile()), 1U);
    EXPECT_EQ(readFile(resultFile()), lines(kResultLine));
    const std::vector<std::string> left =
        onDesktop ? std::vector<std::string>{"Linked.txt", "QuizResult.txt"}
                  : std::vector<std::string>{"QuizResult.txt"};
    EXPECT_EQ(entriesBelow(desktop), left);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FollowUpPlanted,
    ::testing::ValuesIn(rowsForTarget(std::vector<PlantedName>{
        PlantedName{.name = "SymbolicLink",
                    .plant = [](const fs::path& at,
                                const fs::path& victim) { fs::create_symlink(victim, at); }},
        // The check of a read-only file must not follow a link that leads nowhere.
        PlantedName{.name = "DanglingSymbolicLink",
                    .plant =
                        [](const fs::path& at, const fs::path& victim) {
                            fs::create_symlink(victim.parent_path() / "nowhere.txt", at);
                        }},
        PlantedName{.name = "HardLink",
                    .plant = [](const fs::path& at,
                                const fs::path& victim) { fs::create_hard_link(victim, at); },
                    .victimOnDesktop = true},
        // A FIFO would block a program that opened it to write; it leads nowhere. Windows has
        // no FIFOs: under Wine, a Unix FIFO at the name is refused as the new file is put in
        // its place, and the run ends with the failed write (which does not block either).
        PlantedName{
            .name = "Fifo",
            .plant = [](const fs::path& at,
                        const fs::path&) { ASSERT_EQ(makeSpecialFile(at, SpecialFile::Fifo), ""); },
            .nativeOnly = true}})),
    ByName());

// ---- Faults of the surroundings ----

struct FollowUpFault {
    const char* name;
    void (*arrange)(const FollowUp& test, Launch& launch);
    std::string_view error;
    // What the desktop holds afterwards: only what the row itself put there.
    std::vector<std::string> desktopAfter;
    bool nativeOnly;  // a read-only mount needs the native sandbox
    bool windowsOnly = false;
    // What the result file still holds afterwards, where the row put one there.
    std::string resultFileAfter = "";
};

class FollowUpFaults : public FollowUp, public ::testing::WithParamInterface<FollowUpFault> {};

TEST_P(FollowUpFaults, EndWithTheirErrorAndChangeNothing) {
    const FollowUpFault& fault = GetParam();
    Launch launch = launchOf(workspace, program, "no\n");
    fault.arrange(*this, launch);
    const Outcome outcome = run(launch);
    EXPECT_FALSE(outcome.timedOut) << describe(outcome);
    EXPECT_EQ(outcome.out, prompt()) << describe(outcome);
    EXPECT_EQ(outcome.err, lines(fault.error));
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(entriesBelow(desktop), fault.desktopAfter);
    if (!fault.resultFileAfter.empty()) {
        EXPECT_EQ(readFile(resultFile()), fault.resultFileAfter);
    }
}

std::vector<FollowUpFault> followUpFaults() {
    const std::vector<FollowUpFault> all = {
        {.name = "StandardInputClosed",
         .arrange = [](const FollowUp&, Launch& launch) { launch.stdinClosed = true; },
         .error = kInvalidAnswer,
         .desktopAfter = {},
         .nativeOnly = false},
        {.name = "DesktopReadOnly",
         .arrange =
             [](const FollowUp&, Launch& launch) {
                 launch.sandbox.readOnly.push_back(accountHome() / "Desktop");
             },
         .error = kResultNotCreated,
         .desktopAfter = {},
         .nativeOnly = true},
        {.name = "ResultFileIsAFolder",
         .arrange = [](const FollowUp& test, Launch&) { fs::create_directory(test.resultFile()); },
         .error = kResultNotCreated,
         .desktopAfter = {"QuizResult.txt"},
         .nativeOnly = false},
        // Natively the tests may run as root, whom no mode stops: native_save_test runs this as
        // another account. Windows keeps a read-only attribute for every account.
        {.name = "ResultFileIsReadOnly",
         .arrange =
             [](const FollowUp& test, Launch&) {
                 writeFile(test.resultFile(), "kept on purpose\n");
                 fs::permissions(test.resultFile(), fs::perms::owner_read | fs::perms::group_read |
                                                        fs::perms::others_read);
             },
         .error = kResultNotCreated,
         .desktopAfter = {"QuizResult.txt"},
         .nativeOnly = false,
         .windowsOnly = true,
         .resultFileAfter = "kept on purpose\n"},
    };
    return rowsForTarget(all);
}

INSTANTIATE_TEST_SUITE_P(Table, FollowUpFaults, ::testing::ValuesIn(followUpFaults()), ByName());

}  // namespace
}  // namespace mawtest
