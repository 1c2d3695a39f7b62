// What only the native build can show: the account database behind the greeting, input typed
// ahead through a pipe reaching the follow-up that takes over the quiz's process, what the web
// handler inherits, and the follow-up under endless input and a umask.
#include <gtest/gtest.h>
#include <pwd.h>

#include <fstream>
#include <functional>
#include <thread>

#include "accounts.h"
#include "desktop.h"
#include "run.h"
#include "sandbox.h"
#include "settings.h"
#include "snapshot.h"
#include "standin.h"
#include "tables.h"
#include "texts.h"
#include "whole-system.h"
#include "workspace.h"

namespace mawtest {
namespace {

// A user id with no entry in the account database.
uid_t unnamedUserId() {
    for (uid_t uid = 1999999000; uid < 1999999100; ++uid) {
        if (::getpwuid(uid) == nullptr) {
            return uid;
        }
    }
    return 0;
}

TEST(FollowUpAccount, AnAccountWithoutANameEndsWithAnError) {
    MAWTEST_REQUIRE(otherUserUnavailable());
    MAWTEST_REQUIRE(otherAccountsBarredFrom(fs::temp_directory_path()));
    const uid_t uid = unnamedUserId();
    ASSERT_NE(uid, 0U) << "every user id tried has an account";
    const ScopedWorkspace scoped;
    const Workspace& workspace = scoped.workspace;
    const fs::path program = installProgram(workspace.bin(), "MAWQUIZ_PART2");

    // The name comes from the account database, not from the environment.
    Launch launch = launchOf(workspace, program, "yes\n");
    setEnvironment(launch, "USER", accountName());
    setEnvironment(launch, "LOGNAME", accountName());
    launch.sandbox.uid = uid;
    const Outcome outcome = run(launch);
    EXPECT_EQ(outcome.out, "") << describe(outcome);
    EXPECT_EQ(outcome.err, "Error getting username.\n");
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(waitForFile(workspace.webRecord(), milliseconds(200)), "");
}

TEST(FollowUpAccount, TheGreetingNamesTheAccountNotTheEnvironment) {
    const ScopedWorkspace scoped;
    const Workspace& workspace = scoped.workspace;
    const fs::path program = installProgram(workspace.bin(), "MAWQUIZ_PART2");
    Launch launch = launchOf(workspace, program, "maybe\n");
    setEnvironment(launch, "USER", "../../tmp/somebody-else");
    setEnvironment(launch, "LOGNAME", "../../tmp/somebody-else");
    const Outcome outcome = run(launch);
    EXPECT_EQ(outcome.out, greetingAndQuestion(accountName())) << describe(outcome);
    EXPECT_EQ(outcome.exitCode, 1);
}

TEST_F(WholeSystem, InputTypedAheadThroughAPipeReachesTheFollowUp) {
    const Outcome outcome = run(quizLaunch(allRightReplies() + "\nno\n"));
    EXPECT_EQ(outcome.out,
              quizTranscript("RRRRRRRRRRRRR") + greetingAndQuestion(name) + "Check your desktop.\n")
        << describe(outcome);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(readFile(desktop / "QuizResult.txt"), kResultLine);
}

// Far more than the follow-up needs, and far less than any unbounded read reaches.
constexpr long kMostMemoryKiB = 32 * 1024;

// The follow-up, fenced, with a desktop of the test's own.
class FollowUpNative : public ::testing::Test {
protected:
    void SetUp() override {
        MAWTEST_REQUIRE(testDesktopUnavailable());
        program = installProgram(workspace.bin(), "MAWQUIZ_PART2");
        resetTestDesktop(workspace);
    }

    ScopedWorkspace scoped;
    const Workspace& workspace = scoped.workspace;
    fs::path program;
};

TEST_F(FollowUpNative, TheWebHandlerGetsOnlyItsThreeStreamsEachOnDevNull) {
    Launch launch = launchOf(workspace, program, "yes\n");
    // Whoever started the follow-up left a descriptor open; it is not the handler's to have.
    launch.inheritedDescriptor = 9;
    launch.awaitDescendants = true;
    const Outcome outcome = run(launch);
    EXPECT_EQ(outcome.exitCode, 0) << describe(outcome);
    EXPECT_EQ(readFile(workspace.webRecord()), videoRecord());
    EXPECT_EQ(readFile(workspace.webStreams()), "0: /dev/null\n1: /dev/null\n2: /dev/null\n");
}

TEST_F(FollowUpNative, AnEndlessAnswerIsInvalidAndReadInBoundedMemory) {
    Launch launch = launchOf(workspace, program);
    launch.stdinFile = "/dev/zero";
#ifndef MAWQUIZ_SANITIZED
    // A sanitizer's shadow memory takes more address space than this; the deadline remains.
    launch.memoryLimit = rlim_t{256} << 20;
#endif
    launch.timeout = milliseconds(20000);
    const Outcome outcome = run(launch);
    EXPECT_FALSE(outcome.timedOut) << describe(outcome);
    EXPECT_EQ(outcome.out, greetingAndQuestion(accountName())) << describe(outcome);
    EXPECT_EQ(outcome.err, "Invalid answer. Exiting.\n");
    EXPECT_EQ(outcome.exitCode, 1);
#ifndef MAWQUIZ_SANITIZED
    // A word read without a bound grows until the limit stops it, and the answer is still
    // invalid: only the memory it took shows the difference.
    EXPECT_LT(outcome.peakMemoryKiB, kMostMemoryKiB);
#endif
}

// The result file is made as any new file of the user's, 0666 less the umask; over an earlier
// one, it keeps that file's permission bits whatever the umask.
struct ModeCase {
    const char* name;
    mode_t umask;
    fs::perms expected;
    // The mode of an earlier result file; none when there is no earlier file.
    std::optional<fs::perms> earlier = std::nullopt;
};

void PrintTo(const ModeCase& row, std::ostream* os) {
    *os << row.name;
}

class FollowUpMode : public FollowUpNative, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(FollowUpMode, TheResultFileHasTheModeOfAnyNewFileOrOfTheFileItReplaces) {
    const fs::path file = testDesktop(workspace) / "QuizResult.txt";
    if (GetParam().earlier) {
        writeFile(file, "an earlier result\n");
        fs::permissions(file, *GetParam().earlier);
    }
    Launch launch = launchOf(workspace, program, "no\n");
    launch.umask = GetParam().umask;
    const Outcome outcome = run(launch);
    ASSERT_EQ(outcome.exitCode, 0) << describe(outcome);
    EXPECT_EQ(fs::status(file).permissions(), GetParam().expected);
    EXPECT_EQ(readFile(file), kResultLine);
}

constexpr fs::perms mode(mode_t bits) {
    return static_cast<fs::perms>(bits);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FollowUpMode,
    ::testing::Values(ModeCase{"Umask022", 022, mode(0644)}, ModeCase{"Umask002", 002, mode(0664)},
                      ModeCase{"Umask077", 077, mode(0600)},
                      ModeCase{"Earlier0600Umask022", 022, mode(0600), mode(0600)},
                      ModeCase{"Earlier0640Umask022", 022, mode(0640), mode(0640)},
                      ModeCase{"Earlier0664Umask022", 022, mode(0664), mode(0664)},
                      // Only the permission bits: no set-id or sticky bit passes on.
                      ModeCase{"Earlier4755Umask022", 022, mode(0755), mode(04755)}),
    ByName());

// The quiz finds the follow-up beside itself from its own path, which the system gives it in a
// buffer that starts small: paths just below, at and just above that size all work.
class QuizInstalledDeep : public ::testing::TestWithParam<std::size_t> {};

TEST_P(QuizInstalledDeep, StartsTheFollowUpBesideIt) {
    MAWTEST_REQUIRE(testDesktopUnavailable());
    const ScopedWorkspace scoped;
    const Workspace& workspace = scoped.workspace;
    const std::size_t length = GetParam();
    const std::string base = (workspace.root / "p").string() + "/";
    // Folders of at most 200 bytes each, as one name may have at most 255.
    std::string padding(length - base.size() - std::string_view("/MAWQUIZ").size(), 'd');
    for (std::size_t at = 200; at + 1 < padding.size(); at += 201) {
        padding[at] = '/';
    }
    const fs::path folder = base + padding;
    fs::create_directories(folder);
    const fs::path quiz = installProgram(folder, "MAWQUIZ");
    ASSERT_EQ(quiz.string().size(), length);
    installStandIn(folder);

    const Outcome outcome = run(launchOf(workspace, quiz, allRightReplies() + "\n"));
    EXPECT_EQ(outcome.exitCode, kStandInExitCode) << describe(outcome);
    EXPECT_EQ(standInRecord(folder, milliseconds(0)), kStandInNoArguments);
}

INSTANTIATE_TEST_SUITE_P(Table, QuizInstalledDeep, ::testing::Values(255U, 256U, 257U, 600U),
                         [](const ::testing::TestParamInfo<std::size_t>& row) {
                             return "PathOf" + std::to_string(row.param) + "Bytes";
                         });

// The fence fails closed: a run that asks for a home replacement without a home to put it over
// is not made at all, never made against the real home.
TEST(Sandbox, AHomeReplacementWithoutAHomeIsAnErrorAndNothingRuns) {
    MAWTEST_REQUIRE(privateHomeUnavailable());
    const ScopedWorkspace scoped;
    const Workspace& workspace = scoped.workspace;
    const fs::path ran = workspace.root / "ran";
    Launch launch = launchOf(workspace, "/bin/sh");
    launch.argv = {"/bin/sh", "-c", "echo ran > \"$0\"", ran.string()};
    launch.sandbox.homeReplacement = workspace.home();
    launch.sandbox.accountHome.clear();
    const Outcome outcome = run(launch);
    EXPECT_NE(outcome.setupError, "") << describe(outcome);
    EXPECT_FALSE(fs::exists(ran)) << "the program ran";
}

// A run's deadline ends everything the run still has running, not only the program: here the
// program has ended, but what it left behind holds its output open.
TEST(Run, TheDeadlineEndsWhatTheProgramLeftRunning) {
    const ScopedWorkspace scoped;
    Launch launch = launchOf(scoped.workspace, "/bin/sh");
    launch.argv = {"/bin/sh", "-c", "sleep 60 & echo $!"};
    launch.sandbox = {};
    launch.readUntilClosed = true;
    launch.timeout = milliseconds(1000);
    const Outcome outcome = run(launch);
    EXPECT_TRUE(outcome.timedOut) << describe(outcome);
    const pid_t left = static_cast<pid_t>(std::stol("0" + outcome.out));
    ASSERT_GT(left, 0) << describe(outcome);
    // Killed, and reaped by whoever it was handed to: gone, or at most a zombie for a moment.
    std::string state;
    for (int tries = 0; tries < 100; ++tries) {
        std::ifstream stat("/proc/" + std::to_string(left) + "/stat");
        std::string line;
        std::getline(stat, line);
        state = line.empty() ? "" : line.substr(line.rfind(')') + 2, 1);
        if (state.empty() || state == "Z") {
            break;
        }
        std::this_thread::sleep_for(milliseconds(10));
    }
    EXPECT_TRUE(state.empty() || state == "Z") << "pid " << left << " still runs, state " << state;
}

// A run that fails with the launch's known fault of the surroundings is made again, from the
// state before its first try: here the first try leaves a file behind that a second try must
// not find, and says the known fault.
TEST(Run, ARetryStartsFromTheStateBeforeTheFirstTryAndIsCounted) {
    const ScopedWorkspace scoped;
    const fs::path folder = scoped.workspace.root / "state";
    fs::create_directories(folder);
    Launch launch = launchOf(scoped.workspace, "/bin/sh");
    launch.argv = {"/bin/sh", "-c",
                   "if [ -e tried ]; then echo 'not from a fresh state'; exit 1; fi;"
                   " if [ -e once ]; then echo done; exit 0; fi;"
                   " touch tried; echo 'Inconsistency detected by ld.so' >&2; exit 127"};
    launch.cwd = folder;
    launch.sandbox = {};
    launch.surroundingsFault = "Inconsistency detected by ld.so";
    launch.tries = 3;
    int restored = 0;
    launch.snapshot = [&] {
        return std::function<void()>([&] {
            ++restored;
            fs::remove(folder / "tried");
            writeFile(folder / "once", "");
        });
    };
    const Outcome outcome = run(launch);
    EXPECT_EQ(outcome.exitCode, 0) << describe(outcome);
    EXPECT_EQ(outcome.out, "done\n");
    EXPECT_EQ(outcome.retries, 1);
    EXPECT_EQ(restored, 1);

    // Any other failure is not tried again.
    launch.argv = {"/bin/sh", "-c", "echo 'a fault of the program' >&2; exit 127"};
    const Outcome failed = run(launch);
    EXPECT_EQ(failed.exitCode, 127) << describe(failed);
    EXPECT_EQ(failed.retries, 0);
    EXPECT_EQ(restored, 1);
}

// What a retry under Wine puts back: a folder as it was, whatever the failed try did to it.
TEST(Run, ASnapshotPutsAFolderBackAsItWas) {
    const ScopedWorkspace scoped;
    const fs::path folder = scoped.workspace.root / "desktop";
    fs::create_directories(folder / "kept folder");
    writeFile(folder / "earlier.txt", "an earlier file\n");
    fs::create_symlink("earlier.txt", folder / "link");
    const FolderSnapshot snapshot = takeSnapshot(folder);

    writeFile(folder / "earlier.txt", "changed\n");
    fs::remove(folder / "link");
    fs::remove_all(folder / "kept folder");
    writeFile(folder / "QuizResult.txt", "made by the failed try\n");
    restore(snapshot);

    EXPECT_EQ(readFile(folder / "earlier.txt"), "an earlier file\n");
    EXPECT_EQ(fs::read_symlink(folder / "link"), "earlier.txt");
    EXPECT_TRUE(fs::is_directory(folder / "kept folder"));
    EXPECT_FALSE(fs::exists(folder / "QuizResult.txt"));
}

// Each row leaves the web handler out of reach in its own way.
struct MissingHandler {
    const char* name;
    void (*arrange)(const Workspace& workspace, Launch& launch);
};

void PrintTo(const MissingHandler& row, std::ostream* os) {
    *os << row.name;
}

class FollowUpWithoutWebHandler : public ::testing::TestWithParam<MissingHandler> {};

TEST_P(FollowUpWithoutWebHandler, YesSaysTheBrowserCouldNotStartAndGivesTheAddress) {
    const ScopedWorkspace scoped;
    const Workspace& workspace = scoped.workspace;
    const fs::path program = installProgram(workspace.bin(), "MAWQUIZ_PART2");
    Launch launch = launchOf(workspace, program, "yes\n");
    GetParam().arrange(workspace, launch);
    const Outcome outcome = run(launch);
    EXPECT_EQ(outcome.out, greetingAndQuestion(accountName())) << describe(outcome);
    EXPECT_EQ(outcome.err,
              "Error starting the web browser. Open the video yourself: https://" MAWQUIZ_VIDEO_HOST
              "/neonorchard/crowdloft/videos/YAY.mp4\n");
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_FALSE(fs::exists(workspace.webRecord()));
}

INSTANTIATE_TEST_SUITE_P(
    Table, FollowUpWithoutWebHandler,
    ::testing::Values(
        // Nothing but the emptied handlers folder to search: no web handler of the machine's.
        MissingHandler{.name = "NoneOnThePath",
                       .arrange =
                           [](const Workspace& workspace, Launch& launch) {
                               fs::remove(workspace.handlers() / "xdg-open");
                               setEnvironment(launch, "PATH", workspace.handlers().string());
                           }},
        MissingHandler{.name = "NotExecutable",
                       .arrange =
                           [](const Workspace& workspace, Launch& launch) {
                               fs::permissions(workspace.handlers() / "xdg-open",
                                               fs::perms::owner_read | fs::perms::owner_write);
                               setEnvironment(launch, "PATH", workspace.handlers().string());
                           }}),
    ByName());

}  // namespace
}  // namespace mawtest
