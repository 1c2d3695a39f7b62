// The Windows programs in real console windows, as a Windows user meets them: an account whose
// name lies outside the ANSI code page, the programs unpacked into a folder of its profile,
// started as Explorer starts a program or from a Command Prompt, answered with key presses
// typed into the focused window, and read back from the console's screen buffer. Wine shows
// the windows on a display of the run's own, with a window manager that draws their frames.
//
// With MAWQUIZ_CONSOLE_PICTURES set to a folder, the full run also saves three pictures there,
// frames included: the quiz window in the middle of the quiz, the follow-up's window at its
// question, and the follow-up's window after "no".
#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>
#include <utility>

#include "accounts.h"
#include "background.h"
#include "desktop.h"
#include "files.h"
#include "launch.h"
#include "run.h"
#include "settings.h"
#include "system-calls.h"
#include "target.h"
#include "texts.h"
#include "tracing.h"
#include "wine.h"
#include "workspace.h"

namespace mawtest {
namespace {

using std::chrono::steady_clock;

// What a console window shows: its buffer's width and the rows from the top to the cursor.
struct Screen {
    int width = 0;
    std::vector<std::string> rows;
    bool read = false;  // the program runs and its console could be read
};

std::string text(const std::vector<std::string>& rows) {
    std::string joined;
    for (const std::string& row : rows) {
        joined += row + "\n";
    }
    return joined;
}

// A command of the run's X display or Wine: xdotool, import, or a Windows helper.
Launch toolLaunch(const Workspace& workspace, std::vector<std::string> argv) {
    Launch launch = launchOf(workspace, argv.front());
    launch.argv = std::move(argv);
    launch.timeout = milliseconds(30000);
    // A tool's failure is no program's: nothing to try again, nothing to trace (a trace run
    // would end the prefix's programs first).
    launch.tries = 1;
    launch.restoredFolders.clear();
    launch.traceOnSilentFailure.clear();
    return launch;
}

// The screen of the console of the running program `exeName` ("MAWQUIZ.exe").
Screen readScreen(const Workspace& workspace, const std::string& exeName) {
    const Outcome outcome =
        run(toolLaunch(workspace, {MAWQUIZ_WINE, crossBuilt("console_helper").string(), exeName}));
    Screen screen;
    if (outcome.exitCode != 0) {
        return screen;
    }
    std::istringstream lines(outcome.out);
    std::string header;
    std::getline(lines, header);
    std::istringstream numbers(header);
    numbers >> screen.width;
    for (std::string row; std::getline(lines, row);) {
        screen.rows.push_back(row);
    }
    screen.read = screen.width > 0;
    return screen;
}

// The rows that `transcript` fills on a console `width` columns wide, up to the cursor's row:
// long lines wrap, and a line of exactly the width leaves the cursor on the row below it. Lines
// that wrap must be ASCII: the width is counted in bytes.
std::vector<std::string> consoleRows(std::string_view transcript, int width) {
    std::vector<std::string> rows;
    const auto columns = static_cast<std::size_t>(width);
    for (;;) {
        const std::size_t end = transcript.find('\n');
        const std::string_view line = transcript.substr(0, end);
        for (std::size_t at = 0; at < line.size(); at += columns) {
            rows.emplace_back(line.substr(at, columns));
        }
        if (line.empty() || line.size() % columns == 0) {
            rows.emplace_back();
        }
        if (end == std::string_view::npos) {
            break;
        }
        transcript.remove_prefix(end + 1);
    }
    for (std::string& row : rows) {
        while (!row.empty() && row.back() == ' ') {
            row.pop_back();
        }
    }
    return rows;
}

// The Windows path of the Unix path `path`: on drive C: inside the prefix, else on Z:.
std::string windowsPath(const fs::path& path) {
    const fs::path driveC = target().wine->prefix() / "drive_c";
    const fs::path inside = path.lexically_relative(driveC);
    std::string windows = !inside.empty() && *inside.begin() != ".." ? "C:\\" + inside.string()
                                                                     : "Z:" + path.string();
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
}

// The title that Wine's console gives the window of a program started from `path`.
std::string windowTitle(const fs::path& path) {
    return windowsPath(path);
}

// The X windows titled `title`.
std::vector<std::string> windowsTitled(const Workspace& workspace, const std::string& title) {
    const std::string fileName = title.substr(title.find_last_of('\\') + 1);
    const Outcome found = run(toolLaunch(
        workspace, {MAWQUIZ_XDOTOOL, "search", "--name", fileName.substr(0, fileName.find('.'))}));
    std::vector<std::string> windows;
    std::istringstream ids(found.out);
    for (std::string id; std::getline(ids, id);) {
        const Outcome name = run(toolLaunch(workspace, {MAWQUIZ_XDOTOOL, "getwindowname", id}));
        if (name.exitCode == 0 && name.out == title + "\n") {
            windows.push_back(id);
        }
    }
    return windows;
}

// Polls `done` every `every` until it holds or `within` has passed.
template <typename Condition>
bool waitUntil(milliseconds within, Condition done, milliseconds every = milliseconds(100)) {
    const auto deadline = steady_clock::now() + within;
    for (;;) {
        if (done()) {
            return true;
        }
        if (steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(every);
    }
}

constexpr milliseconds kPatience{30000};

// The words of a process's command line, or nothing once it has gone.
std::vector<std::string> nulSeparated(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> words;
    for (std::string word; std::getline(in, word, '\0');) {
        words.push_back(word);
    }
    return words;
}

// A process of the test prefix: its process id, and the first word of its command line, which
// Wine makes the path of a Windows process's executable (a Unix or a Windows path).
struct PrefixProcess {
    pid_t pid = 0;
    std::string path;
    std::string fileName() const {
        return path.substr(path.find_last_of("/\\") + 1);
    }
};

// The processes of the test prefix, Windows programs and the Unix programs that they start (a
// web handler): each has the WINEPREFIX that it was started with in its environment, which tells
// the processes of this prefix from those of another suite's.
std::vector<PrefixProcess> prefixProcesses() {
    const std::string ownPrefix = "WINEPREFIX=" + target().wine->prefix().string();
    std::vector<PrefixProcess> processes;
    for (const ListedProcess& listed : listedProcesses()) {
        const std::vector<std::string> environment = nulSeparated(listed.folder / "environ");
        const std::vector<std::string> command = nulSeparated(listed.folder / "cmdline");
        if (!command.empty() &&
            std::find(environment.begin(), environment.end(), ownPrefix) != environment.end()) {
            processes.push_back({listed.pid, command.front()});
        }
    }
    return processes;
}

// How many processes of the test prefix run the Windows program `exeName` ("MAWQUIZ.exe").
int countRunning(const std::string& exeName) {
    const std::vector<PrefixProcess> processes = prefixProcesses();
    return static_cast<int>(std::count_if(processes.begin(), processes.end(),
                                          [&](const auto& p) { return p.fileName() == exeName; }));
}

// The process of the running Windows program `exeName` of the test prefix; -1 unless exactly one
// runs it.
pid_t processRunning(const std::string& exeName) {
    std::vector<pid_t> found;
    for (const PrefixProcess& process : prefixProcesses()) {
        if (process.fileName() == exeName) {
            found.push_back(process.pid);
        }
    }
    return found.size() == 1 ? found.front() : -1;
}

// Whether a process of the test prefix runs, other than Wine's own services. `listing` receives
// the command lines of the prefix's processes.
bool anyButServicesRunning(std::string& listing) {
    listing.clear();
    bool found = false;
    for (const PrefixProcess& process : prefixProcesses()) {
        const std::string name = process.fileName();
        const std::vector<std::string>& services = wineServices();
        listing += process.path + "\n";
        found = found || (!name.starts_with("wineserver") &&
                          std::find(services.begin(), services.end(), name) == services.end());
    }
    return found;
}

// The file that `pid`'s main thread is about to flush (fsync), held at the call by a tracer;
// empty when it is not there.
fs::path fileBeingFlushed(pid_t pid) {
    return fileOfCall(fs::path("/proc") / std::to_string(pid), SYS_fsync);
}

// The tracer of `pid`, or 0 when none traces it.
pid_t tracerOf(pid_t pid) {
    std::ifstream in(fs::path("/proc") / std::to_string(pid) / "status");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("TracerPid:")) {
            return static_cast<pid_t>(std::stol(line.substr(line.find(':') + 1)));
        }
    }
    return 0;
}

// How long the checks that nothing happens in a window wait: whether a window closes, or a
// program starts, on its own. No event shows that a Windows program under Wine is waiting for
// a key, so each such wait comes with a positive control: the same test measures how long the
// thing it waits for takes once its key is pressed, from just before the key goes out to when
// it is seen, and the wait must have been longer. A window closes within some 50 ms of its
// Enter, and the follow-up's window opens within some 0.5 s of the quiz's; each wait leaves
// room for a machine many times slower than that.
constexpr milliseconds kStaysOpen{1500};
constexpr milliseconds kStaysAtThePause{5000};

class ConsoleWindows : public ::testing::Test {
public:
    void SetUp() override {
        workspace = makeWorkspace();
        folder = target().wine->profile() / downloadFolder();
        fs::create_directories(folder);
        quiz = installProgram(folder, "MAWQUIZ");
        followUp = installProgram(folder, "MAWQUIZ_PART2");
        desktop = testDesktop(workspace);
        resetTestDesktop(workspace);
        const char* pictures = std::getenv("MAWQUIZ_CONSOLE_PICTURES");
        if (pictures != nullptr && *pictures != '\0') {
            picturesFolder = pictures;
        }
    }

    void TearDown() override {
        // Whatever a case started and left running (a window left open by a failure, say)
        // ends here, so that the next case meets no window of the same title.
        for (Background& helper : helpers) {
            stop(helper);
        }
        endWinePrefix(*target().wine);
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        resetTestDesktop(workspace);
        removeWorkspace(workspace);
    }

    // Starts `program` with Wine's `start`, from the working directory `from`: as Explorer
    // starts a program when it is double-clicked, in a console window of its own. Returns the
    // window titled `title`.
    std::string start(const std::string& program, const fs::path& from, const std::string& title) {
        Launch start = launchOf(workspace, program);
        start.argv = {MAWQUIZ_WINE, "start", program};
        start.cwd = from;
        start.stdoutFile = "/dev/null";
        // Tried once: a second try would start a second program. Wine's loader fault as the
        // launcher ends (see launchOf) comes after the program has been started.
        start.tries = 1;
        const Outcome started = run(start);
        EXPECT_TRUE(started.exitCode == 0 ||
                    started.err.find(start.surroundingsFault) != std::string::npos)
            << describe(started);
        return windowTitled(title);
    }

    std::string startAsExplorerDoes(const fs::path& program) {
        return start(windowsPath(program), workspace.cwd(), windowTitle(program));
    }

    // The window titled `title`, waited for; empty if none appeared.
    std::string windowTitled(const std::string& title) {
        std::vector<std::string> windows;
        waitUntil(kPatience, [&] {
            windows = windowsTitled(workspace, title);
            return !windows.empty();
        });
        EXPECT_EQ(windows.size(), 1U) << "windows titled " << title;
        return windows.empty() ? std::string() : windows.front();
    }

    std::string windowOf(const fs::path& program) {
        return windowTitled(windowTitle(program));
    }

    bool windowGone(const fs::path& program) {
        return waitUntil(kPatience,
                         [&] { return windowsTitled(workspace, windowTitle(program)).empty(); });
    }

    // Waits until the console of the program `exeName` shows `transcript`; what it showed last.
    Screen waitForScreen(const std::string& exeName, std::string_view transcript) {
        Screen screen;
        waitUntil(kPatience, [&] {
            screen = readScreen(workspace, exeName);
            return screen.read && screen.rows == consoleRows(transcript, screen.width);
        });
        return screen;
    }

    void expectScreenOf(const std::string& exeName, std::string_view transcript) {
        const Screen screen = waitForScreen(exeName, transcript);
        ASSERT_TRUE(screen.read) << "the console of " << exeName << " was not read";
        EXPECT_EQ(text(screen.rows), text(consoleRows(transcript, screen.width)));
    }

    void expectScreen(const fs::path& program, std::string_view transcript) {
        expectScreenOf(program.filename().string(), transcript);
    }

    // Runs xdotool with `arguments`.
    void xdotool(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv = {MAWQUIZ_XDOTOOL};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const Outcome done = run(toolLaunch(workspace, argv));
        ASSERT_EQ(done.exitCode, 0) << describe(done);
    }

    // Types `keys` into `window` as key presses, then Enter. The window is given the focus
    // first, as a user's click does: keys sent to a window without it carry no Shift.
    void typeLine(const std::string& window, const std::string& keys) {
        ASSERT_NO_FATAL_FAILURE(xdotool({"windowactivate", "--sync", window}));
        if (!keys.empty()) {
            ASSERT_NO_FATAL_FAILURE(xdotool({"type", "--delay", "20", keys}));
        }
        ASSERT_NO_FATAL_FAILURE(xdotool({"key", "Return"}));
    }

    void takePicture(const std::string& window, const std::string& fileName) {
        if (picturesFolder.empty()) {
            return;
        }
        // -frame: the window as the user sees it, with the window manager's frame and title.
        const Outcome taken =
            run(toolLaunch(workspace, {MAWQUIZ_IMPORT, "-frame", "-window", window,
                                       (picturesFolder / fileName).string()}));
        EXPECT_EQ(taken.exitCode, 0) << describe(taken);
    }

    std::string greeting() const {
        return greetingAndQuestion(logonName());
    }

    // A window of the follow-up started on its own, answered with `answer`.
    std::string answerInOwnWindow(const std::string& answer) {
        const std::string window = startAsExplorerDoes(followUp);
        EXPECT_FALSE(window.empty());
        if (!window.empty()) {
            expectScreen(followUp, greeting());
            typeLine(window, answer);
        }
        return window;
    }

    // The follow-up's window stays open, showing `transcript`, until Enter; then it closes.
    // `picture`, when given, is taken while it waits.
    void expectOpenUntilEnter(const std::string& window, const std::string& transcript,
                              const std::string& picture = "") {
        expectOpenUntilEnterOf(followUp, window, transcript, picture);
    }

    // The same for the window of `program`.
    void expectOpenUntilEnterOf(const fs::path& program, const std::string& window,
                                const std::string& transcript, const std::string& picture = "") {
        ASSERT_NO_FATAL_FAILURE(expectScreen(program, transcript));
        if (!picture.empty()) {
            takePicture(window, picture);
        }
        std::this_thread::sleep_for(kStaysOpen);
        EXPECT_EQ(windowsTitled(workspace, windowTitle(program)).size(), 1U)
            << "the window closed before Enter";
        ASSERT_NO_FATAL_FAILURE(expectScreen(program, transcript));
        ASSERT_NO_FATAL_FAILURE(xdotool({"windowactivate", "--sync", window}));
        const auto pressed = steady_clock::now();
        ASSERT_NO_FATAL_FAILURE(xdotool({"key", "Return"}));
        bool gone = false;
        waitUntil(kPatience,
                  [&] { return gone = windowsTitled(workspace, windowTitle(program)).empty(); });
        const auto closing =
            std::chrono::duration_cast<milliseconds>(steady_clock::now() - pressed);
        EXPECT_TRUE(gone) << "the window stays open after Enter";
        EXPECT_LT(closing, kStaysOpen)
            << "closing took longer than the wait before Enter: that wait showed nothing";
    }

    // Waits until nothing runs in the prefix but Wine's own services: neither program, nor
    // Wine's web handler, nor anything that they started (the stand-in handler that
    // winebrowser.exe starts and does not wait for among them) has then ended, and done what it
    // does. Two readings of /proc in a row must find nothing, so that a process is not missed
    // when its parent ends while /proc is read and it is listed before where the reading was.
    void expectAllEnded() {
        bool ended = false;
        int quiet = 0;
        std::string listing;
        waitUntil(kPatience, [&] {
            quiet = anyButServicesRunning(listing) ? 0 : quiet + 1;
            ended = quiet == 2;
            return ended;
        });
        EXPECT_TRUE(ended) << "a program still runs in the prefix; its processes:\n" << listing;
    }

    Workspace workspace;
    // Programs that a case left running in the background (a tracer, a helper), ended with it.
    std::vector<Background> helpers;
    fs::path folder;
    fs::path quiz;
    fs::path followUp;
    fs::path desktop;
    fs::path picturesFolder;
};

const std::string_view kPressEnter = kCloseWindowPrompt;

// Answers the quiz in `window` with `replies`, one a question, checking the screen before each;
// what the window shows by the pause, and the score.
std::string answerTheQuiz(ConsoleWindows& test, const std::string& window,
                          const std::vector<std::string>& replies, int& score) {
    std::string transcript;
    score = 0;
    for (std::size_t i = 0; i < kQuiz.size(); ++i) {
        transcript += questionBlock(i);
        EXPECT_NO_FATAL_FAILURE(test.expectScreen(test.quiz, transcript)) << "question " << i + 1;
        if (i == 4) {
            test.takePicture(window, "quiz-window.png");
        }
        EXPECT_NO_FATAL_FAILURE(test.typeLine(window, replies[i]));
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
std::string handOverWithEnter(ConsoleWindows& test, const std::string& window, milliseconds& took) {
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

TEST_F(ConsoleWindows, AFullRunFromTheQuizWindowToTheFollowUpsWindow) {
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
TEST_F(ConsoleWindows, AQuizWithoutItsFollowUpSaysSoAndItsWindowStaysReadableUntilEnter) {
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
    transcript += quizStartError(fileNotFoundReason());
    transcript += kPressEnter;
    std::vector<std::string> dialogs;
    waitUntil(kPatience, [&] {
        dialogs = windowsTitled(workspace, "Error");
        const Screen screen = readScreen(workspace, quiz.filename().string());
        return !dialogs.empty() ||
               (screen.read && screen.rows == consoleRows(transcript, screen.width));
    });
    for (const std::string& dialog : dialogs) {
        ASSERT_NO_FATAL_FAILURE(xdotool({"windowactivate", "--sync", dialog}));
        ASSERT_NO_FATAL_FAILURE(xdotool({"key", "Return"}));
    }
    ASSERT_NO_FATAL_FAILURE(expectOpenUntilEnterOf(quiz, window, transcript));
    expectAllEnded();
    EXPECT_TRUE(fs::is_empty(desktop));
}

TEST_F(ConsoleWindows, YesTypedInTheFollowUpsWindowOpensTheVideoAndClosesTheWindowAtOnce) {
    const std::string window = answerInOwnWindow("yes");
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(waitForFile(workspace.webRecord(), kPatience), videoRecord());
    EXPECT_TRUE(windowGone(followUp)) << "the follow-up's window stays open";
    EXPECT_TRUE(fs::is_empty(desktop));
}

TEST_F(ConsoleWindows, AnInvalidAnswerStaysReadableUntilEnterAndDoesNothing) {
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
TEST_F(ConsoleWindows, KeysTypedAheadOfTheClosingPromptDoNotCloseTheWindow) {
    const std::string window = startAsExplorerDoes(followUp);
    ASSERT_FALSE(window.empty());
    ASSERT_NO_FATAL_FAILURE(expectScreen(followUp, greeting()));
    const Outcome typed =
        run(toolLaunch(workspace, {MAWQUIZ_WINE, crossBuilt("console_helper").string(),
                                   followUp.filename().string(), "no\\r\\r"}));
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
TEST_F(ConsoleWindows, AWindowClosedDuringTheSaveEndsTheRunOnlyOnceTheSaveIsOver) {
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
TEST_F(ConsoleWindows, FromACommandPromptNoAddsNothingAndThePromptComesBack) {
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
