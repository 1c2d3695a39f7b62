// What only the native build can show: the account database behind the greeting, and input
// typed ahead through a pipe reaching the follow-up that takes over the quiz's process.
#include <gtest/gtest.h>
#include <pwd.h>

#include "accounts.h"
#include "run.h"
#include "sandbox.h"
#include "settings.h"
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
