#include "console.h"

#include <sys/syscall.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <utility>

#include "accounts.h"
#include "boundary.h"
#include "desktop.h"
#include "launch.h"
#include "proc.h"
#include "target.h"
#include "texts.h"
#include "wine.h"

namespace mawtest {
namespace {

using std::chrono::steady_clock;

// What a failure inside a helper says besides its own line: the line of the case that called it.
constexpr const char* kCaseStep = "the case's step";

// The processes of the test prefix (see countRunning).
std::vector<CommandedProcess> prefixProcesses() {
    return processesWithEnvironment("WINEPREFIX=" + testPrefix().prefix().string());
}

}  // namespace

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

ScreenMatch compareScreen(const std::vector<std::string>& shown,
                          const std::vector<std::string>& expected) {
    if (shown == expected) {
        return ScreenMatch::Same;
    }
    if (shown.size() > expected.size()) {
        return ScreenMatch::Wrong;
    }
    for (std::size_t row = 0; row < shown.size(); ++row) {
        const bool last = row + 1 == shown.size();
        if (last ? !expected[row].starts_with(shown[row]) : shown[row] != expected[row]) {
            return ScreenMatch::Wrong;
        }
    }
    return ScreenMatch::OnTheWay;
}

std::string text(const std::vector<std::string>& rows) {
    std::string joined;
    for (const std::string& row : rows) {
        joined += row + "\n";
    }
    return joined;
}

Launch toolLaunch(const Workspace& workspace, std::vector<std::string> argv) {
    Launch launch = launchOf(workspace, argv.front());
    launch.argv = std::move(argv);
    launch.timeout = milliseconds(30000);
    // A tool's failure is no program's: nothing to try again, nothing to trace (a trace run
    // would end the prefix's programs first).
    launch.retry = {};
    return launch;
}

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

std::string windowsPath(const fs::path& path) {
    const fs::path driveC = testPrefix().prefix() / "drive_c";
    const fs::path inside = path.lexically_relative(driveC);
    std::string windows = !inside.empty() && *inside.begin() != ".." ? "C:\\" + inside.string()
                                                                     : "Z:" + path.string();
    std::replace(windows.begin(), windows.end(), '/', '\\');
    return windows;
}

std::string windowTitle(const fs::path& path) {
    return windowsPath(path);
}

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

int countRunning(const std::string& exeName) {
    const std::vector<CommandedProcess> processes = prefixProcesses();
    return static_cast<int>(std::count_if(processes.begin(), processes.end(),
                                          [&](const auto& p) { return p.fileName() == exeName; }));
}

pid_t processRunning(const std::string& exeName) {
    std::vector<pid_t> found;
    for (const CommandedProcess& process : prefixProcesses()) {
        if (process.fileName() == exeName) {
            found.push_back(process.pid);
        }
    }
    return found.size() == 1 ? found.front() : -1;
}

fs::path fileBeingFlushed(pid_t pid) {
    return fileOfCall(processFolder(pid), SYS_fsync);
}

void ConsoleWindows::SetUp() {
    workspace = makeWorkspace();
    folder = testPrefix().profile() / downloadFolder();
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

void ConsoleWindows::TearDown() {
    // Whatever a case started and left running (a window left open by a failure, say) ends
    // here, so that nothing of it outlives the case.
    for (Background& helper : helpers) {
        stop(helper);
    }
    endWinePrefix(testPrefix());
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    resetTestDesktop(workspace);
    removeWorkspace(workspace);
}

std::string ConsoleWindows::start(const std::string& program, const fs::path& from,
                                  const std::string& title, Where where) {
    const ::testing::ScopedTrace trace(where.file_name(), static_cast<int>(where.line()),
                                       kCaseStep);
    Launch start = launchOf(workspace, program);
    start.argv = {MAWQUIZ_WINE, "start", program};
    start.cwd = from;
    start.stdoutFile = "/dev/null";
    // Tried once: a second try would start a second program. Wine's loader fault as the
    // launcher ends (see launchOf) comes after the program has been started.
    start.retry.tries = 1;
    const Outcome started = run(start);
    EXPECT_TRUE(started.exitCode == 0 || started.err.find(start.retry.fault) != std::string::npos)
        << describe(started);
    return windowTitled(title, where);
}

std::string ConsoleWindows::startAsExplorerDoes(const fs::path& program, Where where) {
    return start(windowsPath(program), workspace.cwd(), windowTitle(program), where);
}

std::string ConsoleWindows::windowTitled(const std::string& title, Where where) {
    const ::testing::ScopedTrace trace(where.file_name(), static_cast<int>(where.line()),
                                       kCaseStep);
    std::vector<std::string> windows;
    waitUntil(kPatience, [&] {
        windows = windowsTitled(workspace, title);
        return !windows.empty();
    });
    EXPECT_EQ(windows.size(), 1U) << "windows titled " << title;
    return windows.empty() ? std::string() : windows.front();
}

std::string ConsoleWindows::windowOf(const fs::path& program, Where where) {
    return windowTitled(windowTitle(program), where);
}

bool ConsoleWindows::windowGone(const fs::path& program) {
    return waitUntil(kPatience,
                     [&] { return windowsTitled(workspace, windowTitle(program)).empty(); });
}

ScreenMatch ConsoleWindows::screenNow(const std::string& exeName, std::string_view transcript) {
    const Screen screen = readScreen(workspace, exeName);
    return screen.read ? compareScreen(screen.rows, consoleRows(transcript, screen.width))
                       : ScreenMatch::OnTheWay;
}

void ConsoleWindows::expectScreenOf(const std::string& exeName, std::string_view transcript,
                                    Where where) {
    Screen screen;
    ScreenMatch match = ScreenMatch::OnTheWay;
    waitUntil(kPatience, [&] {
        screen = readScreen(workspace, exeName);
        if (!screen.read) {
            return false;
        }
        match = compareScreen(screen.rows, consoleRows(transcript, screen.width));
        return match != ScreenMatch::OnTheWay;
    });
    const char* file = where.file_name();
    const int line = static_cast<int>(where.line());
    if (!screen.read) {
        GTEST_FAIL_AT(file, line) << "the console of " << exeName << " was not read";
    }
    if (match != ScreenMatch::Same) {
        GTEST_FAIL_AT(file, line) << "the console of " << exeName
                                  << (match == ScreenMatch::Wrong
                                          ? " shows rows that the expected ones do not begin with"
                                          : " did not come to the expected rows within " +
                                                std::to_string(kPatience.count()) + " ms")
                                  << "\n--- expected ---\n"
                                  << text(consoleRows(transcript, screen.width))
                                  << "--- shown ---\n"
                                  << text(screen.rows);
    }
}

void ConsoleWindows::expectScreen(const fs::path& program, std::string_view transcript,
                                  Where where) {
    expectScreenOf(program.filename().string(), transcript, where);
}

void ConsoleWindows::xdotool(const std::vector<std::string>& arguments, Where where) {
    std::vector<std::string> argv = {MAWQUIZ_XDOTOOL};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const Outcome done = run(toolLaunch(workspace, argv));
    if (done.exitCode != 0) {
        GTEST_FAIL_AT(where.file_name(), static_cast<int>(where.line())) << describe(done);
    }
}

void ConsoleWindows::typeLine(const std::string& window, const std::string& keys, Where where) {
    ASSERT_NO_FATAL_FAILURE(xdotool({"windowactivate", "--sync", window}, where));
    if (!keys.empty()) {
        ASSERT_NO_FATAL_FAILURE(xdotool({"type", "--delay", "20", keys}, where));
    }
    ASSERT_NO_FATAL_FAILURE(xdotool({"key", "Return"}, where));
}

void ConsoleWindows::takePicture(const std::string& window, const std::string& fileName,
                                 Where where) {
    if (picturesFolder.empty()) {
        return;
    }
    const ::testing::ScopedTrace trace(where.file_name(), static_cast<int>(where.line()),
                                       kCaseStep);
    // -frame: the window as the user sees it, with the window manager's frame and title.
    const Outcome taken = run(toolLaunch(workspace, {MAWQUIZ_IMPORT, "-frame", "-window", window,
                                                     (picturesFolder / fileName).string()}));
    EXPECT_EQ(taken.exitCode, 0) << describe(taken);
}

std::string ConsoleWindows::greeting() const {
    return greetingAndQuestion(logonName());
}

std::string ConsoleWindows::answerInOwnWindow(const std::string& answer, Where where) {
    const ::testing::ScopedTrace trace(where.file_name(), static_cast<int>(where.line()),
                                       kCaseStep);
    const std::string window = startAsExplorerDoes(followUp, where);
    EXPECT_FALSE(window.empty());
    if (!window.empty()) {
        expectScreen(followUp, greeting(), where);
        typeLine(window, answer, where);
    }
    return window;
}

void ConsoleWindows::expectOpenUntilEnter(const std::string& window, const std::string& transcript,
                                          const std::string& picture, Where where) {
    expectOpenUntilEnterOf(followUp, window, transcript, picture, where);
}

void ConsoleWindows::expectOpenUntilEnterOf(const fs::path& program, const std::string& window,
                                            const std::string& transcript,
                                            const std::string& picture, Where where) {
    const ::testing::ScopedTrace trace(where.file_name(), static_cast<int>(where.line()),
                                       kCaseStep);
    ASSERT_NO_FATAL_FAILURE(expectScreen(program, transcript, where));
    if (!picture.empty()) {
        takePicture(window, picture, where);
    }
    std::this_thread::sleep_for(kStaysOpen);
    EXPECT_EQ(windowsTitled(workspace, windowTitle(program)).size(), 1U)
        << "the window closed before Enter";
    ASSERT_NO_FATAL_FAILURE(expectScreen(program, transcript, where));
    ASSERT_NO_FATAL_FAILURE(xdotool({"windowactivate", "--sync", window}, where));
    const auto pressed = steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(xdotool({"key", "Return"}, where));
    bool gone = false;
    waitUntil(kPatience,
              [&] { return gone = windowsTitled(workspace, windowTitle(program)).empty(); });
    const auto closing = std::chrono::duration_cast<milliseconds>(steady_clock::now() - pressed);
    EXPECT_TRUE(gone) << "the window stays open after Enter";
    EXPECT_LT(closing, kStaysOpen)
        << "closing took longer than the wait before Enter: that wait showed nothing";
}

void ConsoleWindows::expectAllEnded(Where where) {
    const ::testing::ScopedTrace trace(where.file_name(), static_cast<int>(where.line()),
                                       kCaseStep);
    // The same wait as a run's for what it left running (run.h): two reads of /proc in a row
    // must find nothing but Wine's services, so that a process is not missed when its parent
    // ends while /proc is read and it is listed before where the reading was.
    bool ended = false;
    int quietReads = 0;
    std::string listing;
    waitUntil(kPatience, [&] {
        listing.clear();
        bool others = false;
        for (const CommandedProcess& process : prefixProcesses()) {
            listing += process.command + "\n";
            others = others || !isUnwaited(process.fileName(), wineServices());
        }
        return ended = quietTwiceInARow(others, quietReads);
    });
    EXPECT_TRUE(ended) << "a program still runs in the prefix; its processes:\n" << listing;
}

}  // namespace mawtest
