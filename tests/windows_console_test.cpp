// The Windows programs in real console windows, as a Windows user meets them: an account whose
// name lies outside the ANSI code page, the programs unpacked into a folder of its profile,
// started as Explorer starts a program or from a Command Prompt, answered with key presses
// typed into the focused window, and read back from the console's screen buffer. Wine shows
// the windows on a display of the case's own, with a window manager that draws their frames
// (support/console.h). Each case is a CTest test of its own, windows.console.<Suite>.<Case>.
//
// With MAWQUIZ_CONSOLE_PICTURES set to a folder, the full run also saves three pictures there,
// frames included: the quiz window in the middle of the quiz, the follow-up's window at its
// question, and the follow-up's window after "no".
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <iostream>
#include <thread>
#include <utility>

#include "console.h"
#include "files.h"
#include "launch.h"
#include "proc.h"
#include "run.h"
#include "skip.h"
#include "standin.h"
#include "system-calls.h"
#include "target.h"
#include "texts.h"
#include "tracing.h"
#include "wine.h"

namespace mawtest {
namespace {

using std::chrono::steady_clock;

// The cases by subject: the quiz's window (and the follow-up's that it hands over to), the
// follow-up's own window, and a Command Prompt's.
class QuizWindow : public ConsoleWindows {};
class FollowUpWindow : public ConsoleWindows {};
class CommandPrompt : public ConsoleWindows {};

const std::string_view kPressEnter = kCloseWindowPrompt;

// Answers the quiz in `window` with `replies`, one a question, checking the screen before each;
// what the window shows by the pause, and the score.
std::string answerTheQuiz(ConsoleWindows& test, const std::string& window,
                          const std::vector<std::string>& replies, int& score,
                          ConsoleWindows::Where where = ConsoleWindows::Where::current()) {
    std::string transcript;
    score = 0;
    for (std::size_t i = 0; i < kQuiz.size(); ++i) {
        transcript += questionBlock(i);
        EXPECT_NO_FATAL_FAILURE(test.expectScreen(test.quiz, transcript, where))
            << "question " << i + 1;
        if (i == 4) {
            test.takePicture(window, "quiz-window.png", where);
        }
        EXPECT_NO_FATAL_FAILURE(test.typeLine(window, replies[i], where));
        const bool right = std::stoi(replies[i]) == kQuiz[i].correct;
        score += right ? 1 : 0;
        transcript += replies[i] + "\n" + verdict(i, right);
    }
    return transcript + scoreLine(score) + std::string(kPause);
}

// Presses Enter in the quiz's window: the quiz's window closes and the follow-up's opens. As on
// a real keyboard, the key goes down in the quiz's window and comes up in the window that is
// there by then; a key left down would give the next window a line end of its own. The
// follow-up's window, and how long it took to appear.
std::string handOverWithEnter(ConsoleWindows& test, const std::string& window, milliseconds& took,
                              ConsoleWindows::Where where = ConsoleWindows::Where::current()) {
    const ::testing::ScopedTrace trace(where.file_name(), static_cast<int>(where.line()),
                                       "the hand-over");
    EXPECT_NO_FATAL_FAILURE(test.xdotool({"windowactivate", "--sync", window}));
    const auto pressed = steady_clock::now();
    EXPECT_NO_FATAL_FAILURE(test.xdotool({"keydown", "Return"}));
    const std::string followUpWindow = test.windowOf(test.followUp);
    took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - pressed);
    if (!followUpWindow.empty()) {
        EXPECT_NO_FATAL_FAILURE(test.xdotool({"windowactivate", "--sync", followUpWindow}));
    }
    EXPECT_NO_FATAL_FAILURE(test.xdotool({"keyup", "Return"}));
    return followUpWindow;
}

TEST_F(QuizWindow, AFullRunFromTheQuizWindowToTheFollowUpsWindow) {
    // Eight right, five wrong: wrong choices, a number beyond them, a zero, blanks before one.
    const std::vector<std::string> replies = {
        rightChoice(0),        rightChoice(1),  wrongChoice(2),
        rightChoice(3),        wrongChoice(4),  rightChoice(5),
        wrongChoice(6),        rightChoice(7),  "9",
        rightChoice(9),        rightChoice(10), "0",
        "  " + rightChoice(12)};
    const std::string window = startAsExplorerDoes(quiz);
    ASSERT_FALSE(window.empty());
    int score = 0;
    const std::string transcript = answerTheQuiz(*this, window, replies, score);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(score, 8);
    ASSERT_NO_FATAL_FAILURE(expectScreen(quiz, transcript));

    // The quiz waits at the pause: the follow-up does not start on its own (the time that it
    // takes to start after Enter is measured below). Its process would come before its window.
    std::this_thread::sleep_for(kStaysAtThePause);
    EXPECT_TRUE(windowsTitled(workspace, windowTitle(followUp)).empty());
    EXPECT_EQ(countRunning(followUp.filename().string()), 0);
    ASSERT_NO_FATAL_FAILURE(expectScreen(quiz, transcript));

    // Enter: the follow-up's window opens, with the logon name as it is.
    milliseconds starting{0};
    const std::string followUpWindow = handOverWithEnter(*this, window, starting);
    ASSERT_FALSE(followUpWindow.empty());
    EXPECT_LT(starting, kStaysAtThePause)
        << "the follow-up took longer to start than the wait before Enter: that wait showed "
           "nothing";
    EXPECT_TRUE(windowGone(quiz)) << "the quiz's window stays open";
    ASSERT_NO_FATAL_FAILURE(expectScreen(followUp, greeting()));
    takePicture(followUpWindow, "followup-window.png");

    // "no", and more words on its line: the file is written, and the window stays open for the
    // last line until Enter; the rest of the line does not count as that Enter.
    ASSERT_NO_FATAL_FAILURE(typeLine(followUpWindow, "no thanks"));
    ASSERT_NO_FATAL_FAILURE(expectOpenUntilEnter(
        followUpWindow,
        greeting() + "no thanks\n" + std::string(kCheckDesktop) + std::string(kPressEnter),
        "followup-window-after-no.png"));
    const std::string result = waitForFile(desktop / "QuizResult.txt", milliseconds(5000));
    EXPECT_EQ(result, lines(kResultLine));
    EXPECT_EQ(result.size(), 23U);
    expectAllEnded();
    EXPECT_FALSE(fs::exists(workspace.webRecord()));
}

// Installed alone, the quiz cannot start its follow-up. Where Wine shows the shell's own dialog
// for the missing program, it is closed as a user closes it. The quiz's window, which would
// close as the quiz ends, then keeps the quiz's line until Enter.
TEST_F(QuizWindow, AQuizWithoutItsFollowUpSaysSoAndItsWindowStaysReadableUntilEnter) {
    fs::remove(followUp);
    const std::string window = startAsExplorerDoes(quiz);
    ASSERT_FALSE(window.empty());
    std::vector<std::string> replies;
    for (std::size_t i = 0; i < kQuiz.size(); ++i) {
        replies.push_back(rightChoice(i));
    }
    int score = 0;
    std::string transcript = answerTheQuiz(*this, window, replies, score);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(score, 13);
    ASSERT_NO_FATAL_FAILURE(typeLine(window, ""));

    transcript += "\n";
    transcript += quizStartError(fileNotFoundWords());
    transcript += kPressEnter;
    // The dialog, or else the quiz's line: a screen that cannot come to that line ends the wait
    // at once, and the check below says what it showed.
    std::vector<std::string> dialogs;
    waitUntil(kPatience, [&] {
        dialogs = windowsTitled(workspace, "Error");
        return !dialogs.empty() ||
               screenNow(quiz.filename().string(), transcript) != ScreenMatch::OnTheWay;
    });
    for (const std::string& dialog : dialogs) {
        ASSERT_NO_FATAL_FAILURE(xdotool({"windowactivate", "--sync", dialog}));
        ASSERT_NO_FATAL_FAILURE(xdotool({"key", "Return"}));
    }
    ASSERT_NO_FATAL_FAILURE(expectOpenUntilEnterOf(quiz, window, transcript));
    expectAllEnded();
    EXPECT_TRUE(fs::is_empty(desktop));
}

TEST_F(FollowUpWindow, YesTypedInTheFollowUpsWindowOpensTheVideoAndClosesTheWindowAtOnce) {
    const std::string window = answerInOwnWindow("yes");
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(waitForFile(workspace.webRecord(), kPatience), videoRecord());
    EXPECT_TRUE(windowGone(followUp)) << "the follow-up's window stays open";
    EXPECT_TRUE(fs::is_empty(desktop));
}

TEST_F(FollowUpWindow, AnInvalidAnswerStaysReadableUntilEnterAndDoesNothing) {
    const std::string window = answerInOwnWindow("Maybe");
    ASSERT_FALSE(window.empty());
    ASSERT_NO_FATAL_FAILURE(expectOpenUntilEnter(
        window, greeting() + "Maybe\n" + std::string(kInvalidAnswer) + std::string(kPressEnter)));
    expectAllEnded();
    EXPECT_FALSE(fs::exists(workspace.webRecord()));
    EXPECT_TRUE(fs::is_empty(desktop));
}

// Keys typed ahead of the closing prompt are not the Enter it waits for: the answer and a
// second Enter go into the console's input together, before the follow-up reads, and the window
// still waits for an Enter of its own.
TEST_F(FollowUpWindow, KeysTypedAheadOfTheClosingPromptDoNotCloseTheWindow) {
    MAWTEST_REQUIRE(straceUnavailable());
    const std::string window = startAsExplorerDoes(followUp);
    ASSERT_FALSE(window.empty());
    ASSERT_NO_FATAL_FAILURE(expectScreen(followUp, greeting()));
    // The helper types by attaching to the window's console. While it is attached, the console
    // has two processes, and a follow-up that asked then whether the window is its own would
    // take it for a shared one and leave without its prompt. So the follow-up's flush, which
    // comes before that question, is held until the helper has ended: strace's delay, ended by
    // ending strace, which lets the flush go on.
    const pid_t program = processRunning(followUp.filename().string());
    ASSERT_GT(program, 0);
    helpers.push_back(
        startInBackground(attachedTracer(program, "fsync", 1, "delay_enter=120000000"), false));
    ASSERT_EQ(helpers.back().setupError, "");
    ASSERT_TRUE(waitUntil(kPatience, [&] { return tracerOf(program) == helpers.back().pid; }))
        << "strace did not attach to the follow-up";
    const Outcome typed =
        run(toolLaunch(workspace, {MAWQUIZ_WINE, crossBuilt("console_helper").string(),
                                   followUp.filename().string(), "no\\r\\r"}));
    ASSERT_TRUE(waitUntil(
        kPatience, [&] { return !fileBeingFlushed(program).empty(); }, milliseconds(10)))
        << "the follow-up never flushed a file";
    ::kill(helpers.back().pid, SIGTERM);
    waitOrKill(std::exchange(helpers.back().pid, -1), kPatience);
    // Wine's loader fault as the helper ends (see launchOf) comes after the keys went in: the
    // screen below shows whether they did.
    const bool loaderFault =
        typed.exitCode == 127 && typed.err.find(kWineLoaderFault) != std::string::npos;
    ASSERT_TRUE(typed.exitCode == 0 || loaderFault) << describe(typed);
    if (loaderFault) {
        // Not made again, since the keys are in, but shown in the result as a retry is.
        ::testing::Test::RecordProperty("wineLoaderFaultsPassedOver", 1);
        std::cerr << "note: the console helper ended with Wine's loader fault after typing\n";
    }
    ASSERT_NO_FATAL_FAILURE(expectOpenUntilEnter(
        window, greeting() + "no\n" + std::string(kCheckDesktop) + std::string(kPressEnter)));
    EXPECT_EQ(waitForFile(desktop / "QuizResult.txt", milliseconds(5000)), lines(kResultLine));
}

// The window closed while "no" saves the result file. Windows then starts a thread in the
// program that calls its console handlers with CTRL_CLOSE_EVENT, and ends the process when they
// return; the follow-up's handler holds that end until the save is over. Wine 8 sends no such
// event when a console window closes (it ends the console's processes at once), so the console
// helper sends it as Windows does (see sendCloseEvent there). The new file's flush is held for
// two seconds (strace, as the Ctrl+C case holds it), and the event comes during that flush: a
// handler that did not wait would end the run with the new file not yet in place.
TEST_F(FollowUpWindow, AWindowClosedDuringTheSaveEndsTheRunOnlyOnceTheSaveIsOver) {
    MAWTEST_REQUIRE(straceUnavailable());
    const std::string earlier = "an earlier result\r\n";
    writeFile(desktop / "QuizResult.txt", earlier);
    const std::string window = startAsExplorerDoes(followUp);
    ASSERT_FALSE(window.empty());
    ASSERT_NO_FATAL_FAILURE(expectScreen(followUp, greeting()));
    const pid_t program = processRunning(followUp.filename().string());
    ASSERT_GT(program, 0);

    // The console helper first (it reads the program's memory, as a tracer would), then the
    // tracer of the program's own thread, whose first flush from now on is held.
    const fs::path signals = workspace.root / "closing";
    fs::create_directories(signals);
    helpers.push_back(startInBackground(
        toolLaunch(workspace, {MAWQUIZ_WINE, crossBuilt("console_helper").string(),
                               followUp.filename().string(), "--close", windowsPath(signals)}),
        false));
    ASSERT_EQ(helpers.back().setupError, "");
    ASSERT_TRUE(waitUntil(kPatience, [&] { return fs::exists(signals / "ready"); }))
        << "the console helper did not get ready to close the window (wait status "
        << waitOrKill(std::exchange(helpers.back().pid, -1), milliseconds(0)) << ")";
    helpers.push_back(
        startInBackground(attachedTracer(program, "fsync", 1, "delay_enter=2000000"), false));
    ASSERT_EQ(helpers.back().setupError, "");
    ASSERT_TRUE(waitUntil(kPatience, [&] { return tracerOf(program) == helpers.back().pid; }))
        << "strace did not attach to the follow-up";

    ASSERT_NO_FATAL_FAILURE(typeLine(window, "no"));
    fs::path flushed;
    ASSERT_TRUE(waitUntil(
        kPatience, [&] { return !(flushed = fileBeingFlushed(program)).empty(); },
        milliseconds(10)))
        << "the follow-up never flushed a file";
    EXPECT_EQ(flushed.parent_path(), fs::canonical(desktop));
    EXPECT_TRUE(flushed.filename().string().starts_with(".QuizResult.txt.")) << flushed;
    writeFile(signals / "close", "");
    ASSERT_TRUE(waitUntil(
        kPatience, [&] { return fs::exists(signals / "sent"); }, milliseconds(10)))
        << "the console helper did not send the close";
    // The new file had not yet taken the name when the event's thread started.
    EXPECT_TRUE(fs::exists(flushed)) << "the close came only after the save";

    // The program and everything it started end; only then is the desktop read.
    for (Background& helper : helpers) {
        waitOrKill(helper.pid, kPatience);
        helper.pid = -1;
    }
    EXPECT_TRUE(windowGone(followUp)) << "the follow-up's window stays open";
    expectAllEnded();
    const std::string content = readFile(desktop / "QuizResult.txt");
    EXPECT_TRUE(content == earlier || content == lines(kResultLine)) << content;
    EXPECT_EQ(entriesBelow(desktop), std::vector<std::string>{"QuizResult.txt"});
}

// Started from a Command Prompt, the console is the prompt's: the last line needs no wait, and
// the prompt comes back.
TEST_F(CommandPrompt, FromACommandPromptNoAddsNothingAndThePromptComesBack) {
    // The banner that this Wine's cmd.exe shows, as its ver command prints it.
    Launch ver = launchOf(workspace, "cmd.exe");
    ver.argv = {MAWQUIZ_WINE, "cmd.exe", "/c", "ver"};
    const Outcome version = run(ver);
    ASSERT_EQ(version.exitCode, 0) << describe(version);
    std::string banner = version.out;
    std::erase(banner, '\r');
    banner.erase(0, banner.find_first_not_of('\n'));
    ASSERT_TRUE(banner.starts_with("Microsoft Windows ")) << banner;

    const std::string cmd = start("cmd.exe", folder, "C:\\windows\\system32\\cmd.exe");
    ASSERT_FALSE(cmd.empty());
    const std::string prompt = windowsPath(folder) + ">";
    std::string transcript = banner + "\n" + prompt;
    ASSERT_NO_FATAL_FAILURE(expectScreenOf("cmd.exe", transcript));

    ASSERT_NO_FATAL_FAILURE(typeLine(cmd, "MAWQUIZ_PART2.exe"));
    transcript += "MAWQUIZ_PART2.exe\n" + greeting();
    ASSERT_NO_FATAL_FAILURE(expectScreenOf("cmd.exe", transcript));
    ASSERT_NO_FATAL_FAILURE(typeLine(cmd, "no"));
    transcript += "no\n" + std::string(kCheckDesktop) + "\n" + prompt;
    ASSERT_NO_FATAL_FAILURE(expectScreenOf("cmd.exe", transcript));
    EXPECT_EQ(readFile(desktop / "QuizResult.txt"), lines(kResultLine));

    ASSERT_NO_FATAL_FAILURE(typeLine(cmd, "exit"));
    EXPECT_TRUE(waitUntil(kPatience, [&] {
        return windowsTitled(workspace, "C:\\windows\\system32\\cmd.exe").empty();
    }));
}

}  // namespace
}  // namespace mawtest
