// A Ctrl+C, and a SIGQUIT, while the Windows follow-up saves the result file. Under Wine a SIGINT
// to the program's process reaches it as a Ctrl+C (CTRL_C_EVENT), as from a Unix terminal, and
// the console's handler runs on a thread of its own. A SIGQUIT ends the thread that it meets.
// The signal comes while the save is under way: strace holds the new file's flush at its entry.
// The SIGQUIT, which strace delivers there, goes to the thread that saves and meets it as the
// flush returns. The SIGINT goes to the whole process, as a terminal sends it, once the flush is
// seen held: the kernel hands it to a thread that runs, and Wine runs the console's handler at
// once, while the save is held for three seconds more. Delivered to the held thread, it would
// wait there until the flush returned, and the handler would race with the end of the save.
#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <csignal>

#include "accounts.h"
#include "desktop.h"
#include "files.h"
#include "launch.h"
#include "run.h"
#include "settings.h"
#include "skip.h"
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

    // Which fsync of a run answering "no" flushes the new file; the earlier result file put
    // back for the run that follows.
    int flushOfTheNewFile() const {
        writeFile(desktop / "QuizResult.txt", lines(kEarlier));
        const fs::path record = workspace.root / "calls.strace";
        const int flush =
            flushOfFileWith(launchOf(workspace, program, "no\n"), kResultLine, record);
        EXPECT_GT(flush, 0) << "the save failed, or never flushed the result file to the disk";
        writeFile(desktop / "QuizResult.txt", lines(kEarlier));
        return flush;
    }

    // A run answering "no" over an earlier result file, `signal` delivered to the thread that
    // saves as the new file's flush begins.
    Outcome signalledAtTheFlush(const std::string& signal) const {
        const int flush = flushOfTheNewFile();
        return run(injectedAt(launchOf(workspace, program, "no\n"), "fsync", flush,
                              "signal=" + signal + ":delay_exit=2000000"));
    }

    // A run answering "no" over an earlier result file, `signal` sent to its whole process
    // while the new file's flush is held at its entry for three seconds.
    Outcome signalledDuringTheFlush(int signal) const {
        const int flush = flushOfTheNewFile();
        const HeldRun held = signalledWhileHeld(
            injectedAt(launchOf(workspace, program, "no\n"), "fsync", flush, "delay_enter=3000000"),
            SYS_fsync, desktop, signal);
        EXPECT_TRUE(held.acted) << "the flush of the new file was never seen held";
        return held.outcome;
    }

    ScopedWorkspace scoped;
    const Workspace& workspace = scoped.workspace;
    fs::path program;
    fs::path desktop;
};

// The Ctrl+C waits for the save, which ends whole with nothing of it left, and then ends the
// run as a Ctrl+C does: nothing more is printed.
TEST_F(ConsoleControl, ACtrlCDuringTheSaveWaitsForItAndThenEndsTheRun) {
    const Outcome outcome = signalledDuringTheFlush(SIGINT);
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
