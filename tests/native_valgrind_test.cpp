// Full runs of both native programs under valgrind's memory checker: any error it finds, a
// leak included, fails the run.
#include <gtest/gtest.h>

#include "desktop.h"
#include "launch.h"
#include "run.h"
#include "settings.h"
#include "skip.h"
#include "tables.h"
#include "target.h"
#include "texts.h"
#include "workspace.h"

namespace mawtest {
namespace {

constexpr int kValgrindError = 99;

class Valgrind : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string_view(MAWQUIZ_VALGRIND).empty()) {
            MAWTEST_SKIP_OR_FAIL("valgrind is not installed");
        }
        workspace = makeWorkspace();
    }
    void TearDown() override {
        removeWorkspace(workspace);
    }

    Outcome underValgrind(const fs::path& program, std::string input) {
        Launch launch = launchOf(workspace, program, std::move(input));
        launch.argv = {
            MAWQUIZ_VALGRIND,    "--quiet",    "--error-exitcode=" + std::to_string(kValgrindError),
            "--leak-check=full", "--log-fd=2", program.string()};
        launch.timeout = milliseconds(60000);
        return run(launch);
    }

    Workspace workspace;
};

TEST_F(Valgrind, QuizRunToItsEnd) {
    MAWTEST_REQUIRE(testDesktopUnavailable());
    const fs::path quiz = installProgram(workspace.bin(), "MAWQUIZ");
    const Outcome outcome =
        underValgrind(quiz, rightReplies(0, 2) + "x\n" + allRightReplies() + "\n");
    // Installed alone, it ends by saying that it cannot start its follow-up: with no error of
    // valgrind's in between.
    EXPECT_EQ(outcome.exitCode, 1) << describe(outcome);
    EXPECT_EQ(outcome.err, quizStartError(fileNotFoundWords()));
    EXPECT_EQ(outcome.out, quizTranscript("RRWWWWWWWWWWW"));
}

struct ValgrindAnswer {
    const char* name;
    const char* input;
    int exitCode;
};

class ValgrindFollowUp : public Valgrind, public ::testing::WithParamInterface<ValgrindAnswer> {};

TEST_P(ValgrindFollowUp, RunToItsEnd) {
    MAWTEST_REQUIRE(testDesktopUnavailable());
    const fs::path program = installProgram(workspace.bin(), "MAWQUIZ_PART2");
    fs::create_directories(testDesktop(workspace));
    const Outcome outcome = underValgrind(program, GetParam().input);
    EXPECT_EQ(outcome.exitCode, GetParam().exitCode) << describe(outcome);
    EXPECT_EQ(outcome.err.find("=="), std::string::npos) << outcome.err;
}

INSTANTIATE_TEST_SUITE_P(Table, ValgrindFollowUp,
                         ::testing::Values(ValgrindAnswer{"Yes", "yes\n", 0},
                                           ValgrindAnswer{"No", "no\n", 0},
                                           ValgrindAnswer{"Invalid", "maybe\n", 1}),
                         ByName());

}  // namespace
}  // namespace mawtest
