// The follow-up natively: what the web handler inherits and what happens without one, an endless
// answer, and the mode of the result file under three umasks.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>

#include "accounts.h"
#include "desktop.h"
#include "files.h"
#include "launch.h"
#include "run.h"
#include "settings.h"
#include "skip.h"
#include "standin.h"
#include "tables.h"
#include "texts.h"
#include "workspace.h"

namespace mawtest {
namespace {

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
    EXPECT_EQ(outcome.err, kInvalidAnswer);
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

// Each row leaves the web handler out of reach in its own way.
struct MissingHandler {
    const char* name;
    void (*arrange)(const Workspace& workspace, Launch& launch);
};

class FollowUpWithoutWebHandler : public ::testing::TestWithParam<MissingHandler> {};

TEST_P(FollowUpWithoutWebHandler, YesSaysTheBrowserCouldNotStartAndGivesTheAddress) {
    MAWTEST_REQUIRE(testDesktopUnavailable());
    const ScopedWorkspace scoped;
    const Workspace& workspace = scoped.workspace;
    const fs::path program = installProgram(workspace.bin(), "MAWQUIZ_PART2");
    Launch launch = launchOf(workspace, program, "yes\n");
    GetParam().arrange(workspace, launch);
    // Whatever the follow-up started has ended when the run returns: no handler can still be
    // on its way to its record.
    launch.awaitDescendants = true;
    const Outcome outcome = run(launch);
    EXPECT_EQ(outcome.out, greetingAndQuestion(accountName())) << describe(outcome);
    EXPECT_EQ(outcome.err, browserError());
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
