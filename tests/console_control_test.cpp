// A Ctrl+C, and a SIGQUIT, while the Windows follow-up saves the result file. Under Wine a SIGINT
// to the program's process reaches it as a Ctrl+C (CTRL_C_EVENT), as from a Unix terminal, and
// the console's handler runs on a thread of its own. A SIGQUIT ends the thread that it meets.
// strace delivers the signal as the new file's flush begins and holds the flush for two seconds,
// so that it comes while the save is under way.
#include <gtest/gtest.h>

#include "accounts.h"
#include "desktop.h"
#include "files.h"
#include "launch.h"
#include "run.h"
#include "settings.h"
#include "target.h"
#include "texts.h"
#include "tracing.h"
#include "workspace.h"

namespace mawtest {
namespace {

// How a process that a Ctrl+C ended exits on Windows, STATUS_CONTROL_C_EXIT, as Wine passes it
// on: its low byte.
constexpr int kControlCExit = 0xC000013A & 0xFF;
// How the follow-up ends when a SIGQUIT cut its save short: as a shell shows a run that SIGQUIT
// ended.
constexpr int kSaveCutShort = 128 + 3;
constexpr std::string_view kEarlier = "an earlier result\n";

class ConsoleControl : public ::testing::Test {
protected:
    void SetUp() override {
        MAWTEST_REQUIRE(straceUnavailable());
        program = installProgram(workspace.bin(), "MAWQUIZ_PART2");
        resetTestDesktop(workspace);
        desktop = testDesktop(workspace);
    }

    void TearDown() override {
        resetTestDesktop(workspace);
    }

    // A run answering "no" over an earlier result file, `signal` delivered as the new file's
    // flush begins.
    Outcome signalledAtTheFlush(const std::string& signal) const {
        writeFile(desktop / "QuizResult.txt", lines(kEarlier));
        const fs::path record = workspace.root / "calls.strace";
        const int flush =
            flushOfFileWith(launchOf(workspace, program, "no\n"), kResultLine, record);
        EXPECT_GT(flush, 0) << "the save failed, or never flushed the result file to the disk";
        writeFile(desktop / "QuizResult.txt", lines(kEarlier));
        return run(injectedAt(launchOf(workspace, program, "no\n"), "fsync", flush,
                              "signal=" + signal + ":delay_exit=2000000"));
    }

    ScopedWorkspace scoped;
    const Workspace& workspace = scoped.workspace;
    fs::path program;
    fs::path desktop;
};

// The Ctrl+C waits for the save, which ends whole with nothing of it left, and then ends the
// run as a Ctrl+C does: nothing more is printed.
TEST_F(ConsoleControl, ACtrlCDuringTheSaveWaitsForItAndThenEndsTheRun) {
    const Outcome outcome = signalledAtTheFlush("SIGINT");
    EXPECT_EQ(outcome.out, lines(greetingAndQuestion(logonName()))) << describe(outcome);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.exitCode, kControlCExit);
    const std::string content = readFile(desktop / "QuizResult.txt");
    EXPECT_TRUE(content == lines(kEarlier) || content == lines(kResultLine)) << content;
    EXPECT_EQ(entriesBelow(desktop), std::vector<std::string>{"QuizResult.txt"});
}

// Wine ends the saving thread with status 0, which would say that the file was written: the run
// ends with 131 instead, nothing of the new file left and the old file whole.
TEST_F(ConsoleControl, ASigquitDuringTheSaveEndsTheRunWithItsOwnStatusAndTheOldFileWhole) {
    const Outcome outcome = signalledAtTheFlush("SIGQUIT");
    EXPECT_EQ(outcome.out, lines(greetingAndQuestion(logonName()))) << describe(outcome);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.exitCode, kSaveCutShort);
    EXPECT_EQ(readFile(desktop / "QuizResult.txt"), lines(kEarlier));
    EXPECT_EQ(entriesBelow(desktop), std::vector<std::string>{"QuizResult.txt"});
}

}  // namespace
}  // namespace mawtest
