// The quiz's hand-off to the follow-up, natively: input typed ahead through a pipe reaching the
// follow-up that takes over the quiz's process, the follow-up found beside a quiz installed
// in folders of any depth, input that never ends a line still handed over, and a quiz that
// cannot learn its own path saying so rather than run a program of that name from the working
// folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "accounts.h"
#include "desktop.h"
#include "files.h"
#include "launch.h"
#include "run.h"
#include "sandbox-probes.h"
#include "settings.h"
#include "skip.h"
#include "standin.h"
#include "tables.h"
#include "target.h"
#include "texts.h"
#include "whole-system.h"
#include "workspace.h"

namespace mawtest {
namespace {

TEST_F(WholeSystem, InputTypedAheadThroughAPipeReachesTheFollowUp) {
    const Outcome outcome = run(quizLaunch(allRightReplies() + "\nno\n"));
    EXPECT_EQ(outcome.out, quizTranscript("RRRRRRRRRRRRR") + greetingAndQuestion(name) +
                               std::string(kCheckDesktop))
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

// Far more than both programs need, and far less than a read of the whole input would take.
constexpr long kMostMemoryKiB = 32 * 1024;

// Input after which the quiz hands over, and what the follow-up then makes of the rest.
struct EndlessCase {
    const char* name;
    std::string input;                // written to standard input, unless the case names a file
    std::size_t endlessBytes;         // this many more bytes of the input's last character
    std::filesystem::path stdinFile;  // when set, standard input is opened on this file
    const char* verdicts;             // the quiz's verdicts, R (right) or W, question by question
    std::string followUpOut;          // what the follow-up adds after its question
    std::string followUpErr;          // what the follow-up says on standard error
    int exitCode;                     // the follow-up's, which is the run's
    bool resultFile;                  // whether "no" reached the follow-up and wrote the file
};

// Writes `start`, then `count` more of its last character, to `file`.
void writeRepeated(const fs::path& file, const std::string& start, std::size_t count) {
    std::ofstream out(file, std::ios::binary);
    out << start;
    const std::string chunk(std::size_t{1} << 20, start.back());
    for (std::size_t left = count; left > 0;) {
        const std::size_t now = std::min(left, chunk.size());
        out.write(chunk.data(), static_cast<std::streamsize>(now));
        left -= now;
    }
    ASSERT_TRUE(out.flush()) << "writing " << file;
}

// The right replies, the last one followed on its line by `rest`.
std::string lastReplyFollowedBy(const std::string& rest) {
    std::string replies = allRightReplies();
    replies.pop_back();
    return replies + rest;
}

class QuizHandOver : public WholeSystem, public ::testing::WithParamInterface<EndlessCase> {};

TEST_P(QuizHandOver, EndsWithTheFollowUpWithinADeadlineInBoundedMemory) {
    const EndlessCase& row = GetParam();
    Launch launch = quizLaunch(row.input);
    launch.stdinFile = row.stdinFile;
    if (row.endlessBytes > 0) {
        // From a file: a test that held it all would take the memory that the run is measured
        // by, as its child is forked from the test.
        launch.stdinFile = workspace.root / "input";
        ASSERT_NO_FATAL_FAILURE(writeRepeated(launch.stdinFile, row.input, row.endlessBytes));
        launch.input.clear();
    }
#ifndef MAWQUIZ_SANITIZED
    // A sanitizer's shadow memory takes more address space than this; the deadline remains.
    launch.memoryLimit = rlim_t{256} << 20;
#endif
    launch.timeout = milliseconds(15000);
    const Outcome outcome = run(launch);
    EXPECT_FALSE(outcome.timedOut) << "the quiz never handed over";
    EXPECT_EQ(outcome.out,
              quizTranscript(row.verdicts) + greetingAndQuestion(name) + row.followUpOut)
        << describe(outcome);
    EXPECT_EQ(outcome.err, row.followUpErr);
    EXPECT_EQ(outcome.exitCode, row.exitCode);
    EXPECT_EQ(readFile(desktop / "QuizResult.txt"), row.resultFile ? kResultLine : "");
#ifndef MAWQUIZ_SANITIZED
    EXPECT_LT(outcome.peakMemoryKiB, kMostMemoryKiB) << "KiB at the peak";
#endif
}

// The rest of a line is dropped up to kDroppedLineRest (4096) characters of it; whatever lies
// beyond is the follow-up's to read.
INSTANTIATE_TEST_SUITE_P(
    Table, QuizHandOver,
    ::testing::Values(
        EndlessCase{.name = "DevZero",
                    .input = "",
                    .endlessBytes = 0,
                    .stdinFile = "/dev/zero",
                    .verdicts = "WWWWWWWWWWWWW",
                    .followUpOut = "",
                    .followUpErr = std::string(kInvalidAnswer),
                    .exitCode = 1,
                    .resultFile = false},
        // Read to its end a byte at a time, this would keep the quiz busy past the deadline.
        EndlessCase{.name = "AWordAndManyMegabytesWithNoLineEnd",
                    .input = "yes",
                    .endlessBytes = std::size_t{64} << 20,
                    .stdinFile = "",
                    .verdicts = "WWWWWWWWWWWWW",
                    .followUpOut = "",
                    .followUpErr = std::string(kInvalidAnswer),
                    .exitCode = 1,
                    .resultFile = false},
        // After the two characters that the pause takes, kDroppedLineRest more are dropped,
        // and the rest of the line answers the follow-up.
        EndlessCase{
            .name = "ALineLongerThanTheDropLeavesItsTailToTheFollowUp",
            .input = lastReplyFollowedBy("ab" + std::string(kDroppedLineRest, 'x') + "no\n"),
            .endlessBytes = 0,
            .stdinFile = "",
            .verdicts = "RRRRRRRRRRRRR",
            .followUpOut = std::string(kCheckDesktop),
            .followUpErr = "",
            .exitCode = 0,
            .resultFile = true},
        // A line that ends within the drop goes whole: the next line answers the follow-up.
        EndlessCase{.name = "ALineWithinTheDropGoesWholeAndTheNextLineAnswers",
                    .input = lastReplyFollowedBy("ab" + std::string(4095, 'x') + "\nno\n"),
                    .endlessBytes = 0,
                    .stdinFile = "",
                    .verdicts = "RRRRRRRRRRRRR",
                    .followUpOut = std::string(kCheckDesktop),
                    .followUpErr = "",
                    .exitCode = 0,
                    .resultFile = true}),
    ByName());

// Where /proc is hidden the quiz cannot learn its own folder. A program of the follow-up's name
// in the working folder is not the follow-up, and must never run in its place.
TEST(QuizWithoutItsOwnPath, SaysItCannotStartTheFollowUpAndRunsNothingElse) {
    MAWTEST_REQUIRE(privateHomeUnavailable());
    const ScopedWorkspace scoped;
    const Workspace& workspace = scoped.workspace;
    const fs::path quiz = installProgram(workspace.bin(), "MAWQUIZ");
    installStandIn(workspace.bin());
    installStandIn(workspace.cwd());
    Launch launch = launchOf(workspace, quiz, allRightReplies() + "\n");
    launch.sandbox.procHidden = true;
    // Whatever the quiz started has ended when the run returns: no follow-up can still be on
    // its way to its record.
    launch.awaitDescendants = true;
    // The sanitizers' runtime reads /proc too, and warns, in lines of its own, that it cannot
    // name the program.
    keepSanitizersWithoutProc(launch);
    const Outcome outcome = run(launch);
    EXPECT_EQ(outcome.out, quizTranscript("RRRRRRRRRRRRR")) << describe(outcome);
    const std::string err = programsOwnErrors(outcome);
    EXPECT_EQ(err, quizStartError(fileNotFoundWords()));
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(standInRecord(workspace.cwd(), milliseconds(0)), "");
    EXPECT_EQ(standInRecord(workspace.bin(), milliseconds(0)), "");
}

}  // namespace
}  // namespace mawtest
