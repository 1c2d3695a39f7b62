// The quiz's hand-off to the follow-up, natively: input typed ahead through a pipe reaching the
// follow-up that takes over the quiz's process, and the follow-up found beside a quiz installed
// in folders of any depth.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "desktop.h"
#include "files.h"
#include "launch.h"
#include "run.h"
#include "settings.h"
#include "standin.h"
#include "strace.h"
#include "texts.h"
#include "whole-system.h"
#include "workspace.h"

namespace mawtest {
namespace {

TEST_F(WholeSystem, InputTypedAheadThroughAPipeReachesTheFollowUp) {
    const Outcome outcome = run(quizLaunch(allRightReplies() + "\nno\n"));
    EXPECT_EQ(outcome.out,
              quizTranscript("RRRRRRRRRRRRR") + greetingAndQuestion(name) + "Check your desktop.\n")
        << describe(outcome);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(readFile(desktop / "QuizResult.txt"), kResultLine);
}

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

// Where the quiz cannot learn its own path (the system refuses to read /proc/self/exe), it has
// no folder to find the follow-up in, and starts nothing: not a follow-up in the working folder,
// nor one beside it.
TEST(QuizWithoutItsOwnPath, StartsNoFollowUp) {
    MAWTEST_REQUIRE(straceUnavailable());
    const ScopedWorkspace scoped;
    const Workspace& workspace = scoped.workspace;
    const fs::path quiz = installProgram(workspace.bin(), "MAWQUIZ");
    installStandIn(workspace.bin());
    installStandIn(workspace.cwd());
    Launch launch = launchOf(workspace, quiz, allRightReplies() + "\n");
    launch.timeout = milliseconds(10000);
    runUnderStrace(launch, {"-e", "trace=readlink,readlinkat", "-e",
                            "inject=readlink,readlinkat:error=EACCES"});
    const Outcome outcome = run(launch);
    EXPECT_FALSE(outcome.timedOut) << describe(outcome);
    EXPECT_TRUE(outcome.out.starts_with(quizTranscript("RRRRRRRRRRRRR"))) << describe(outcome);
    EXPECT_NE(outcome.exitCode, kStandInExitCode) << describe(outcome);
    EXPECT_EQ(standInRecord(workspace.cwd(), milliseconds(0)), "")
        << "started from the working folder";
    EXPECT_EQ(standInRecord(workspace.bin(), milliseconds(0)), "") << "started beside the quiz";
}

}  // namespace
}  // namespace mawtest
