// The support's composed texts against lines written out whole: a slip in putting them
// together (a missing blank, the wrong choice named) would otherwise pass every test that
// compares the programs' output with them. The only other place where these words stand.
#include <gtest/gtest.h>

#include "texts.h"

namespace mawtest {
namespace {

TEST(Texts, TheFirstQuestionAndItsWrongVerdictAreWhatTheUserSees) {
    EXPECT_EQ(questionBlock(0) + verdict(0, false),
              "which acid is produced by the stomach to aid in digestion?\n"
              "1. acetic acid\n"
              "2. sulfuric acid\n"
              "3. nitric acid\n"
              "4. hydrochloric acid\n"
              "Your answer (1-4): Incorrect. The correct answer is: 4. hydrochloric acid\n"
              "\n");
}

TEST(Texts, EachWrongVerdictNamesTheRightChoice) {
    EXPECT_EQ(verdict(8, false), "Incorrect. The correct answer is: 1. yes\n\n");
    EXPECT_EQ(verdict(10, false), "Incorrect. The correct answer is: 4. ANSWER4\n\n");
    EXPECT_EQ(verdict(12, false), "Incorrect. The correct answer is: 1. i did\n\n");
    EXPECT_EQ(verdict(12, true), "Correct!\n\n");
}

TEST(Texts, TheScoreComesBeforeThePause) {
    EXPECT_EQ(scoreLine(0) + std::string(kPause),
              "Quiz completed. Your score: 0/13\nPress Enter to continue...");
    EXPECT_TRUE(quizTranscript("RRRRRRRRRRRRR").ends_with(scoreLine(13) + std::string(kPause)));
}

TEST(Texts, TheAnswerKeyGetsEveryQuestionRightAndItsWrongChoicesWrong) {
    for (std::size_t index = 0; index < kQuiz.size(); ++index) {
        const int right = std::stoi(rightChoice(index));
        const int wrong = std::stoi(wrongChoice(index));
        EXPECT_EQ(right, kQuiz[index].correct) << index;
        EXPECT_NE(wrong, right) << index;
        EXPECT_GE(wrong, 1) << index;
        EXPECT_LE(wrong, 4) << index;
    }
}

}  // namespace
}  // namespace mawtest
