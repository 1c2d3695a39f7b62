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

}  // namespace
}  // namespace mawtest
