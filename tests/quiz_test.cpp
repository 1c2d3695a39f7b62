// The quiz as a user meets it: the built executable, its replies on standard input, its
// console output compared byte for byte, its exit status, and what it starts afterwards.
#include <gtest/gtest.h>

#include "desktop.h"
#include "files.h"
#include "launch.h"
#include "run.h"
#include "settings.h"
#include "skip.h"
#include "standin.h"
#include "tables.h"
#include "target.h"
#include "texts.h"
#include "workspace.h"

namespace mawtest {
namespace {

class Quiz : public ::testing::Test {
protected:
    void SetUp() override {
        workspace = makeWorkspace();
        // Natively every run is fenced off from the real home; without the fence, none is made.
        MAWTEST_REQUIRE(testDesktopUnavailable());
        quiz = installProgram(workspace.bin(), "MAWQUIZ");
    }
    void TearDown() override {
        releaseStandIn(workspace.bin());
        removeWorkspace(workspace);
    }

    Outcome play(std::string input) {
        return run(launchOf(workspace, quiz, std::move(input)));
    }

    // A quiz installed alone runs to its end, then says that it cannot start its follow-up.
    static void expectAloneToTheEnd(const Outcome& outcome) {
        EXPECT_EQ(outcome.err, lines(quizStartError(fileNotFoundWords()))) << describe(outcome);
        EXPECT_EQ(outcome.exitCode, 1);
    }

    Workspace workspace;
    fs::path quiz;
};

TEST_F(Quiz, AllRightRepliesScoreThirteen) {
    const Outcome outcome = play(allRightReplies() + "\n");
    EXPECT_EQ(outcome.out, lines(quizTranscript("RRRRRRRRRRRRR"))) << describe(outcome);
    EXPECT_NE(outcome.out.find(lines(scoreLine(13))), std::string::npos);
    expectAloneToTheEnd(outcome);
}

TEST_F(Quiz, EveryReplyFiveScoresZeroAndNamesEachRightChoice) {
    std::string replies;
    for (int i = 0; i < 13; ++i) {
        replies += "5\n";
    }
    const Outcome outcome = play(replies + "\n");
    EXPECT_EQ(outcome.out, lines(quizTranscript("WWWWWWWWWWWWW"))) << describe(outcome);
    // Each verdict names its question's right choice (the support's own test pins these lines
    // against their text written out whole: support/texts_test.cpp).
    for (const std::size_t index : {0U, 8U, 10U, 12U}) {
        EXPECT_NE(outcome.out.find(lines(verdict(index, false))), std::string::npos) << index;
    }
    EXPECT_NE(outcome.out.find(lines(scoreLine(0) + std::string(kPause))), std::string::npos);
    expectAloneToTheEnd(outcome);
}

TEST_F(Quiz, FirstQuestionLooksExactlyLikeThis) {
    const Outcome outcome = play("");
    // The first question as the support's own test pins it, whole (support/texts_test.cpp),
    // and the start of the second.
    const std::string expected =
        lines(questionBlock(0) + verdict(0, false) + std::string(kQuiz[1].text) + "\n");
    EXPECT_EQ(outcome.out.substr(0, expected.size()), expected) << describe(outcome);
}

// How a reply is typed decides what each question receives. Each case gives the input and the
// verdicts it must produce, R for right and W for wrong, question by question.
struct ReplyForm {
    const char* name;
    std::string input;
    const char* verdicts;
};

std::string rightFrom(std::size_t first) {
    return rightReplies(first);
}

class QuizReplyForms : public Quiz, public ::testing::WithParamInterface<ReplyForm> {};

TEST_P(QuizReplyForms, MarkEachQuestionAsTyped) {
    const ReplyForm& form = GetParam();
    const Outcome outcome = play(form.input);
    EXPECT_EQ(outcome.out, lines(quizTranscript(form.verdicts))) << describe(outcome);
    expectAloneToTheEnd(outcome);
}

INSTANTIATE_TEST_SUITE_P(
    Table, QuizReplyForms,
    ::testing::Values(
        ReplyForm{"LeadingBlanksAndEmptyLines",
                  "\n\n   " + rightChoice(0) + "\n\t \n  " + rightChoice(1) + "\n" + rightFrom(2),
                  "RRRRRRRRRRRRR"},
        ReplyForm{"MinusOne", "-1\n" + rightFrom(1), "WRRRRRRRRRRRR"},
        ReplyForm{"PlusSign", rightChoice(0) + "\n+" + rightChoice(1) + "\n" + rightFrom(2),
                  "RRRRRRRRRRRRR"},
        ReplyForm{"LeadingZeros",
                  "00" + rightChoice(0) + "\n00" + wrongChoice(1) + "\n" + rightFrom(2),
                  "RWRRRRRRRRRRR"},
        ReplyForm{"ZeroAndBeyondTheChoices",
                  "0\n" + wrongChoice(1) + "\n" + rightReplies(2, 12) + "7\n", "WWRRRRRRRRRRW"},
        // 2 answers question 5; ".5" cannot begin a number, and input stays failed after.
        ReplyForm{"DecimalPoint", rightReplies(0, 4) + rightChoice(4) + ".5\n" + rightFrom(5),
                  "RRRRRWWWWWWWW"},
        ReplyForm{"SeveralNumbersOnOneLine", rightReplies(0, 12, " ") + rightChoice(12) + "\n\n",
                  "RRRRRRRRRRRRR"},
        ReplyForm{"NumberFollowedByLetters", rightChoice(0) + "abc\n" + rightFrom(1),
                  "RWWWWWWWWWWWW"},
        ReplyForm{"Letter", rightReplies(0, 2) + "x\n" + rightFrom(3), "RRWWWWWWWWWWW"},
        ReplyForm{"SignWithoutDigits", "- " + rightChoice(0) + "\n" + rightFrom(1),
                  "WWWWWWWWWWWWW"},
        ReplyForm{"BeyondThirtyTwoBits", "99999999999\n" + rightFrom(1), "WWWWWWWWWWWWW"},
        ReplyForm{"BelowThirtyTwoBits", rightChoice(0) + "\n-99999999999\n" + rightFrom(2),
                  "RWWWWWWWWWWWW"},
        ReplyForm{"EndsPartWay", rightReplies(0, 3), "RRRWWWWWWWWWW"},
        ReplyForm{"NothingAtAll", "", "WWWWWWWWWWWWW"},
        ReplyForm{"LastReplyWithoutLineEnd", rightReplies(0, 12) + rightChoice(12),
                  "RRRRRRRRRRRRR"}),
    ByName());

// ---- The hand-off to the follow-up program ----

TEST_F(Quiz, StartsTheFollowUpBesideItWithNoArgumentsAfterAllItsOutputWithoutWaiting) {
    installStandIn(workspace.bin());
    if (target().underWine) {
        holdStandIn(workspace.bin());
    }
    const Outcome outcome = play(allRightReplies() + "\n");
    const std::string transcript = lines(quizTranscript("RRRRRRRRRRRRR"));

    if (target().underWine) {
        // The shell starts the follow-up as a process of its own; the quiz has ended while the
        // stand-in is still held, so it did not wait for it. (A quiz that waited would be
        // stopped by the run's deadline, which comes before the longest hold.)
        EXPECT_EQ(outcome.exitCode, 0) << describe(outcome);
        EXPECT_FALSE(outcome.timedOut) << "the quiz waited for its follow-up";
        EXPECT_EQ(outcome.out.substr(0, transcript.size()), transcript);
        EXPECT_EQ(standInRecord(workspace.bin(), milliseconds(20000)), kStandInNoArguments);
        EXPECT_TRUE(standInHeld(workspace.bin())) << "the quiz ended after its follow-up";
        releaseStandIn(workspace.bin());
        EXPECT_FALSE(
            waitForFile(workspace.bin() / standin::kEndedFile, milliseconds(20000)).empty());
    } else {
        // The follow-up takes over the quiz's process, so no quiz is left to wait for it: it
        // runs in the process that the user started, its exit status is the run's, and its
        // output comes after everything the quiz printed.
        EXPECT_EQ(outcome.exitCode, kStandInExitCode) << describe(outcome);
        EXPECT_EQ(outcome.out, transcript + std::string(kStandInBanner));
        EXPECT_EQ(standInRecord(workspace.bin(), milliseconds(0)), kStandInNoArguments);
        EXPECT_EQ(readFile(workspace.bin() / standin::kProcessFile),
                  std::to_string(outcome.pid) + "\n")
            << "the follow-up ran in a process of its own";
    }
    EXPECT_EQ(outcome.err, "");
}

TEST_F(Quiz, StartsTheFollowUpEvenWhenInputEndedEarly) {
    installStandIn(workspace.bin());
    const Outcome outcome = play(rightReplies(0, 2));
    EXPECT_EQ(standInRecord(workspace.bin(), milliseconds(20000)), kStandInNoArguments)
        << describe(outcome);
}

TEST_F(Quiz, StartsTheFollowUpBesideItNotTheOneInTheWorkingDirectory) {
    installStandIn(workspace.bin());
    installStandIn(workspace.cwd());
    Launch launch = launchOf(workspace, quiz, allRightReplies() + "\n");
    // Whatever the quiz started has ended when the run returns, so that a second start would
    // have recorded itself too.
    launch.awaitDescendants = true;
    const Outcome outcome = run(launch);
    EXPECT_EQ(outcome.err, "") << describe(outcome);
    EXPECT_EQ(standInRecord(workspace.bin(), milliseconds(20000)), kStandInNoArguments);
    EXPECT_EQ(standInRecord(workspace.cwd(), milliseconds(0)), "");
}

TEST_F(Quiz, WithNoFollowUpBesideItSaysItCannotStartItAndExitsOne) {
    const Outcome outcome = play(allRightReplies() + "\n");
    EXPECT_EQ(outcome.out, lines(quizTranscript("RRRRRRRRRRRRR"))) << describe(outcome);
    EXPECT_EQ(outcome.err, lines(quizStartError(fileNotFoundWords())));
    EXPECT_EQ(outcome.exitCode, 1);
}

// ---- Faults of the surroundings ----

// Each row sets up a fault around the quiz (a stand-in follow-up lies beside it unless the row
// changes that) and says what the user must get.
struct QuizFault {
    const char* name;
    void (*arrange)(const Workspace& workspace, Launch& launch);
    const char* verdicts;  // the transcript expected on standard output; "" when not captured
    bool followUpStarts;
    // Where it does not start: the system's reason that the quiz must give (the run then ends
    // with status 1).
    const char* reason;
    bool nativeOnly;  // Windows has no execute bit, and opens a folder in a file manager
};

class QuizFaults : public Quiz, public ::testing::WithParamInterface<QuizFault> {};

TEST_P(QuizFaults, StillRunsToItsEndAndSaysWhenTheFollowUpCannotStart) {
    const QuizFault& fault = GetParam();
    installStandIn(workspace.bin());
    Launch launch = launchOf(workspace, quiz, allRightReplies() + "\n");
    fault.arrange(workspace, launch);
    launch.awaitDescendants = true;
    const Outcome outcome = run(launch);

    if (*fault.verdicts != '\0') {
        const std::string transcript = lines(quizTranscript(fault.verdicts));
        EXPECT_EQ(outcome.out.substr(0, transcript.size()), transcript) << describe(outcome);
    }
    const bool replaced = fault.followUpStarts && !target().underWine;
    if (fault.followUpStarts) {
        EXPECT_EQ(outcome.err, "") << describe(outcome);
        EXPECT_EQ(outcome.exitCode, replaced ? kStandInExitCode : 0) << describe(outcome);
    } else {
        EXPECT_EQ(outcome.out, lines(quizTranscript(fault.verdicts))) << describe(outcome);
        EXPECT_EQ(outcome.err, lines(quizStartError(fault.reason)));
        EXPECT_EQ(outcome.exitCode, 1);
    }
    // Where no follow-up starts (native rows only), the quiz's start of it has failed, and the
    // run has waited until nothing that the quiz started runs: nothing can start later.
    EXPECT_EQ(standInRecord(workspace.bin(), milliseconds(fault.followUpStarts ? 20000 : 0)),
              fault.followUpStarts ? kStandInNoArguments : "");
}

std::vector<QuizFault> quizFaults() {
    const std::vector<QuizFault> all = {
        {.name = "StandardInputClosed",
         .arrange = [](const Workspace&, Launch& launch) { launch.stdinClosed = true; },
         .verdicts = "WWWWWWWWWWWWW",
         .followUpStarts = true,
         .reason = "",
         .nativeOnly = false},
        {.name = "StandardInputEmpty",
         .arrange = [](const Workspace&, Launch& launch) { launch.input.clear(); },
         .verdicts = "WWWWWWWWWWWWW",
         .followUpStarts = true,
         .reason = "",
         .nativeOnly = false},
        {.name = "StandardOutputOnAFullDevice",
         .arrange = [](const Workspace&, Launch& launch) { launch.stdoutFile = "/dev/full"; },
         .verdicts = "",
         .followUpStarts = true,
         .reason = "",
         .nativeOnly = false},
        {.name = "FollowUpNotExecutable",
         .arrange =
             [](const Workspace& workspace, Launch&) {
                 fs::permissions(workspace.bin() / "MAWQUIZ_PART2",
                                 fs::perms::owner_read | fs::perms::owner_write |
                                     fs::perms::group_read | fs::perms::others_read);
             },
         .verdicts = "RRRRRRRRRRRRR",
         .followUpStarts = false,
         .reason = "Permission denied",
         .nativeOnly = true},
        {.name = "FollowUpIsAFolder",
         .arrange =
             [](const Workspace& workspace, Launch&) {
                 fs::remove(workspace.bin() / "MAWQUIZ_PART2");
                 fs::create_directory(workspace.bin() / "MAWQUIZ_PART2");
             },
         .verdicts = "RRRRRRRRRRRRR",
         .followUpStarts = false,
         .reason = "Permission denied",
         .nativeOnly = true},
    };
    return rowsForTarget(all);
}

INSTANTIATE_TEST_SUITE_P(Table, QuizFaults, ::testing::ValuesIn(quizFaults()), ByName());

}  // namespace
}  // namespace mawtest
