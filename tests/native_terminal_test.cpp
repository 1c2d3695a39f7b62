// The two programs in a real terminal, where the line discipline decides what each read gets:
// the pause after the score, and the follow-up taking over the same terminal.
#include <gtest/gtest.h>

#include <ostream>

#include "desktop.h"
#include "files.h"
#include "launch.h"
#include "settings.h"
#include "skip.h"
#include "standin.h"
#include "tables.h"
#include "terminal.h"
#include "texts.h"
#include "whole-system.h"
#include "workspace.h"

namespace mawtest {
namespace {

using std::chrono::seconds;

// The stand-in's line as the terminal shows it, without its line end (CR LF on a terminal).
constexpr std::string_view kBanner = kStandInBanner.substr(0, kStandInBanner.size() - 1);

class QuizTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        workspace = makeWorkspace();
        MAWTEST_REQUIRE(testDesktopUnavailable());
        quiz = installProgram(workspace.bin(), "MAWQUIZ");
        installStandIn(workspace.bin());
    }
    void TearDown() override {
        close(terminal);
        removeWorkspace(workspace);
    }

    Workspace workspace;
    fs::path quiz;
    Terminal terminal;
};

TEST_F(QuizTerminal, PauseWaitsForEnterWhenTheLastReplyEndsAtItsNumber) {
    terminal = startInTerminal(launchOf(workspace, quiz));
    ASSERT_EQ(terminal.setupError, "");
    ASSERT_TRUE(type(terminal, allRightReplies()));
    ASSERT_TRUE(waitForText(terminal, kPause, seconds(10))) << terminal.screen;

    // Blocked on the terminal, waiting for Enter, and the follow-up not started.
    EXPECT_TRUE(waitUntilReading(terminal, seconds(10))) << terminal.screen;
    EXPECT_EQ(terminal.screen.find(kBanner), std::string::npos);
    EXPECT_FALSE(fs::exists(standInRecordFile(workspace.bin())));

    ASSERT_TRUE(type(terminal, "\n"));
    ASSERT_TRUE(waitForText(terminal, kBanner, seconds(10))) << terminal.screen;
    EXPECT_EQ(waitForExit(terminal, seconds(10)), kStandInExitCode);
    EXPECT_LT(terminal.screen.find(withoutLineEnd(scoreLine(13))), terminal.screen.find(kBanner));
    EXPECT_EQ(standInRecord(workspace.bin(), milliseconds(0)), kStandInNoArguments);
}

// Anything after the number on the last reply's line is taken by the pause's two reads, and
// the follow-up starts without a further Enter.
struct TrailingCase {
    const char* name;
    const char* rest;  // what follows the last reply's number on its line, line end included
};

class QuizTerminalTrailing : public QuizTerminal,
                             public ::testing::WithParamInterface<TrailingCase> {};

TEST_P(QuizTerminalTrailing, PauseDoesNotWaitWhenTheLastLineGoesOn) {
    std::string replies = allRightReplies();
    replies.pop_back();  // the last line end
    replies += GetParam().rest;
    terminal = startInTerminal(launchOf(workspace, quiz));
    ASSERT_EQ(terminal.setupError, "");
    ASSERT_TRUE(type(terminal, replies));
    ASSERT_TRUE(waitForText(terminal, kBanner, seconds(10))) << terminal.screen;
    EXPECT_EQ(waitForExit(terminal, seconds(10)), kStandInExitCode);
    EXPECT_NE(terminal.screen.find(withoutLineEnd(scoreLine(13))), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, QuizTerminalTrailing,
                         ::testing::Values(TrailingCase{"ABlank", " \n"},
                                           TrailingCase{"ALetter", "x\n"},
                                           TrailingCase{"MoreText", " and more text\n"}),
                         ByName());

// Answers the follow-up's question, which `terminal` shows last, with "no": the file lands on
// `desktop`, and the program ends with 0.
void answerNo(Terminal& terminal, const fs::path& desktop) {
    const std::size_t asked = terminal.screen.size();
    ASSERT_TRUE(type(terminal, "no\n"));
    EXPECT_TRUE(waitForText(terminal, withoutLineEnd(kCheckDesktop), seconds(10), asked))
        << terminal.screen;
    EXPECT_EQ(waitForExit(terminal, seconds(10)), 0);
    EXPECT_EQ(readFile(desktop / "QuizResult.txt"), kResultLine);
}

TEST_F(WholeSystem, QuizThenFollowUpInTheSameTerminal) {
    Terminal terminal = startInTerminal(quizLaunch());
    const ClosesTerminal closes{terminal};
    ASSERT_EQ(terminal.setupError, "");

    ASSERT_TRUE(type(terminal, rightReplies(0, 12) + "5\n"));
    EXPECT_TRUE(waitForText(terminal, withoutLineEnd(scoreLine(12)), seconds(10)))
        << terminal.screen;
    EXPECT_TRUE(waitForText(terminal, kPause, seconds(10)));
    EXPECT_TRUE(waitUntilReading(terminal, seconds(10))) << terminal.screen;
    EXPECT_EQ(terminal.screen.find(kGreetingStart), std::string::npos) << "started before Enter";

    ASSERT_TRUE(type(terminal, "\n"));
    EXPECT_TRUE(waitForText(terminal, withoutLineEnd(greeting(name)), seconds(10)))
        << terminal.screen;
    EXPECT_TRUE(waitForText(terminal, kQuestion, seconds(10)));
    ASSERT_NO_FATAL_FAILURE(answerNo(terminal, desktop));
}

// A word typed where a number belongs ends the quiz at once, but what is left of its line must
// not answer the follow-up's question: the follow-up asks on a fresh line, and waits. The word
// typed next answers it, and its error, which must not have shown before, shows then: so the
// check that it had not shown looks for the program's own words.
TEST_F(WholeSystem, AWordTypedAtAQuestionLeavesTheFollowUpAskingAndWaiting) {
    Terminal terminal = startInTerminal(quizLaunch());
    const ClosesTerminal closes{terminal};
    ASSERT_EQ(terminal.setupError, "");

    ASSERT_TRUE(type(terminal, "yes\n"));
    EXPECT_TRUE(waitForText(terminal, withoutLineEnd(scoreLine(0)), seconds(10)))
        << terminal.screen;
    EXPECT_TRUE(waitForText(terminal, kQuestion, seconds(10))) << terminal.screen;
    const std::size_t asked = terminal.screen.size();
    // Blocked on the terminal for the answer: nothing of the quiz's input was left to read.
    EXPECT_TRUE(waitUntilReading(terminal, seconds(10))) << terminal.screen;
    EXPECT_EQ(terminal.screen.find(withoutLineEnd(kInvalidAnswer), asked), std::string::npos)
        << terminal.screen;

    ASSERT_TRUE(type(terminal, "maybe\n"));
    EXPECT_TRUE(waitForText(terminal, withoutLineEnd(kInvalidAnswer), seconds(10), asked))
        << terminal.screen;
    EXPECT_EQ(waitForExit(terminal, seconds(10)), 1);
    EXPECT_FALSE(fs::exists(desktop / "QuizResult.txt"));
}

}  // namespace
}  // namespace mawtest
