// The Windows programs in real console windows, as a Windows user meets them: started as
// Explorer starts a program, answered with key presses typed into the window, and read back
// from the console's screen buffer. Wine shows the windows on a display of the run's own.
//
// With MAWQUIZ_CONSOLE_PICTURES set to a folder, the full run also saves a picture of the quiz
// window in the middle of the quiz and one of the follow-up's window there.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "harness.h"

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
    launch.tries = 1;
    return launch;
}

// The screen of the console of the running program `exeName` ("MAWQUIZ.exe").
Screen readScreen(const Workspace& workspace, const std::string& exeName) {
    const Outcome outcome =
        run(toolLaunch(workspace, {MAWQUIZ_WINE, MAWQUIZ_CONSOLE_READER, exeName}));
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
// long lines wrap, and a line of exactly the width leaves the cursor on the row below it.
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

// The title that Wine's console gives the window of a program started from `path`.
std::string windowTitle(const fs::path& path) {
    std::string title = "Z:" + path.string();
    std::replace(title.begin(), title.end(), '/', '\\');
    return title;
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

// Polls `done` every 100 ms until it holds or `within` has passed.
template <typename Condition>
bool waitUntil(milliseconds within, Condition done) {
    const auto deadline = steady_clock::now() + within;
    for (;;) {
        if (done()) {
            return true;
        }
        if (steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(milliseconds(100));
    }
}

constexpr milliseconds kPatience{30000};

class ConsoleWindows : public ::testing::Test {
public:
    void SetUp() override {
        workspace = makeWorkspace();
        quiz = installProgram(workspace.bin(), "MAWQUIZ");
        followUp = installProgram(workspace.bin(), "MAWQUIZ_PART2");
        desktop = testDesktop(workspace);
        fs::remove_all(desktop);
        fs::create_directories(desktop);
        const char* pictures = std::getenv("MAWQUIZ_CONSOLE_PICTURES");
        if (pictures != nullptr && *pictures != '\0') {
            picturesFolder = pictures;
        }
    }

    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(desktop, ignored);
        fs::create_directories(desktop, ignored);
        removeWorkspace(workspace);
    }

    // Starts `program` the way Explorer does when it is double-clicked: through the shell, in
    // a console window of its own, from a working directory elsewhere. Returns its window.
    std::string startAsExplorerDoes(const fs::path& program) {
        Launch start = launchOf(workspace, program);
        start.argv = {MAWQUIZ_WINE, "start", "/unix", program.string()};
        start.stdoutFile = "/dev/null";
        // Tried once: a second try would start a second program. Wine's loader fault as the
        // launcher ends (see launchOf) comes after the program has been started.
        start.tries = 1;
        const Outcome started = run(start);
        EXPECT_TRUE(started.exitCode == 0 ||
                    started.err.find(start.surroundingsFault) != std::string::npos)
            << describe(started);
        return windowOf(program);
    }

    // The window of `program`, waited for; empty if none appeared.
    std::string windowOf(const fs::path& program) {
        std::vector<std::string> windows;
        waitUntil(kPatience, [&] {
            windows = windowsTitled(workspace, windowTitle(program));
            return !windows.empty();
        });
        EXPECT_EQ(windows.size(), 1U) << "windows titled " << windowTitle(program);
        return windows.empty() ? std::string() : windows.front();
    }

    bool windowGone(const fs::path& program) {
        return waitUntil(kPatience,
                         [&] { return windowsTitled(workspace, windowTitle(program)).empty(); });
    }

    // Waits until the console of `program` shows `transcript`; what it showed last.
    Screen waitForScreen(const fs::path& program, std::string_view transcript) {
        Screen screen;
        waitUntil(kPatience, [&] {
            screen = readScreen(workspace, program.filename().string());
            return screen.read && screen.rows == consoleRows(transcript, screen.width);
        });
        return screen;
    }

    void expectScreen(const fs::path& program, std::string_view transcript) {
        const Screen screen = waitForScreen(program, transcript);
        ASSERT_TRUE(screen.read) << "the console of " << program.filename() << " was not read";
        EXPECT_EQ(text(screen.rows), text(consoleRows(transcript, screen.width)));
    }

    // Runs xdotool with `arguments`.
    void xdotool(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv = {MAWQUIZ_XDOTOOL};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const Outcome done = run(toolLaunch(workspace, argv));
        ASSERT_EQ(done.exitCode, 0) << describe(done);
    }

    // Types `keys` into `window` as key presses, then Enter.
    void typeLine(const std::string& window, const std::string& keys) {
        if (!keys.empty()) {
            ASSERT_NO_FATAL_FAILURE(xdotool({"type", "--window", window, keys}));
        }
        ASSERT_NO_FATAL_FAILURE(xdotool({"key", "--window", window, "Return"}));
    }

    void takePicture(const std::string& window, const std::string& fileName) {
        if (picturesFolder.empty()) {
            return;
        }
        const Outcome taken = run(toolLaunch(
            workspace, {MAWQUIZ_IMPORT, "-window", window, (picturesFolder / fileName).string()}));
        EXPECT_EQ(taken.exitCode, 0) << describe(taken);
    }

    std::string greeting() const {
        return greetingAndQuestion(accountName());
    }

    Workspace workspace;
    fs::path quiz;
    fs::path followUp;
    fs::path desktop;
    fs::path picturesFolder;
};

TEST_F(ConsoleWindows, AFullRunFromTheQuizWindowToTheFollowUpsWindow) {
    // Eight right, five wrong: wrong choices, a number beyond them, a zero, blanks before one.
    const std::vector<std::string> replies = {"4", "3", "2", "1", "3", "4",  "1",
                                              "2", "9", "2", "4", "0", "  1"};
    const std::string window = startAsExplorerDoes(quiz);
    ASSERT_FALSE(window.empty());

    std::string transcript;
    int score = 0;
    for (std::size_t i = 0; i < kQuiz.size(); ++i) {
        transcript += questionBlock(i);
        ASSERT_NO_FATAL_FAILURE(expectScreen(quiz, transcript)) << "question " << i + 1;
        if (i == 4) {
            takePicture(window, "quiz-window.png");
        }
        ASSERT_NO_FATAL_FAILURE(typeLine(window, replies[i]));
        const bool right = std::stoi(replies[i]) == kQuiz[i].correct;
        score += right ? 1 : 0;
        transcript += replies[i] + "\n" + verdict(i, right);
    }
    EXPECT_EQ(score, 8);
    transcript +=
        "Quiz completed. Your score: " + std::to_string(score) + "/13\nPress Enter to continue...";
    ASSERT_NO_FATAL_FAILURE(expectScreen(quiz, transcript));

    // The quiz waits at the pause: the follow-up does not start on its own.
    std::this_thread::sleep_for(milliseconds(1500));
    EXPECT_TRUE(windowsTitled(workspace, windowTitle(followUp)).empty());
    EXPECT_FALSE(readScreen(workspace, followUp.filename().string()).read);
    ASSERT_NO_FATAL_FAILURE(expectScreen(quiz, transcript));

    // Enter: the quiz's window closes and the follow-up's opens, with the logon name. As on a
    // real keyboard, the key goes down in the quiz's window and comes up in the window that is
    // there by then; a key left down would give the next window a line end of its own.
    ASSERT_NO_FATAL_FAILURE(xdotool({"keydown", "--window", window, "Return"}));
    const std::string followUpWindow = windowOf(followUp);
    ASSERT_FALSE(followUpWindow.empty());
    ASSERT_NO_FATAL_FAILURE(xdotool({"keyup", "--window", followUpWindow, "Return"}));
    EXPECT_TRUE(windowGone(quiz)) << "the quiz's window stays open";
    ASSERT_NO_FATAL_FAILURE(expectScreen(followUp, greeting()));
    takePicture(followUpWindow, "followup-window.png");

    ASSERT_NO_FATAL_FAILURE(typeLine(followUpWindow, "no"));
    EXPECT_TRUE(windowGone(followUp)) << "the follow-up's window stays open";
    const std::string result = waitForFile(desktop / "QuizResult.txt", milliseconds(5000));
    EXPECT_EQ(result, "you fucking suck dude\r\n");
    EXPECT_EQ(result.size(), 23U);
    EXPECT_FALSE(fs::exists(workspace.webRecord()));
}

TEST_F(ConsoleWindows, YesTypedInTheFollowUpsWindowOpensTheVideo) {
    const std::string window = startAsExplorerDoes(followUp);
    ASSERT_FALSE(window.empty());
    ASSERT_NO_FATAL_FAILURE(expectScreen(followUp, greeting()));
    ASSERT_NO_FATAL_FAILURE(typeLine(window, "yes"));
    EXPECT_EQ(waitForFile(workspace.webRecord(), kPatience),
              "arguments: 1\n[" + videoAddress() + "]\n");
    EXPECT_TRUE(windowGone(followUp)) << "the follow-up's window stays open";
    EXPECT_TRUE(fs::is_empty(desktop));
}

TEST_F(ConsoleWindows, AnInvalidAnswerClosesTheWindowAndDoesNothing) {
    const std::string window = startAsExplorerDoes(followUp);
    ASSERT_FALSE(window.empty());
    ASSERT_NO_FATAL_FAILURE(expectScreen(followUp, greeting()));
    // Keys sent to a window without focus carry no Shift, so the word is in lower case.
    ASSERT_NO_FATAL_FAILURE(typeLine(window, "maybe"));
    EXPECT_TRUE(windowGone(followUp)) << "the follow-up's window stays open";
    EXPECT_EQ(waitForFile(workspace.webRecord(), milliseconds(1000)), "");
    EXPECT_TRUE(fs::is_empty(desktop));
}

}  // namespace
}  // namespace mawtest
