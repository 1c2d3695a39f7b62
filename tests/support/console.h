// Wine's console windows, as the console cases meet them (windows_console_test.cpp): the windows
// found by their titles on the run's own X display, keys typed into them with xdotool, their
// screens read back from the console's buffer by the console helper (helpers/console-helper.cpp)
// and compared with the rows that a transcript fills, and the processes of the test prefix, read
// from /proc (proc.h). Built into the console cases' test executable only, which names the
// tools (MAWQUIZ_XDOTOOL, MAWQUIZ_IMPORT).
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <source_location>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "background.h"
#include "run.h"
#include "workspace.h"

namespace mawtest {

namespace fs = std::filesystem;

// How long a wait for something that is to come may take: a window, a screen, an end.
inline constexpr milliseconds kPatience{30000};

// How long the checks that nothing happens in a window wait: whether a window closes, or a
// program starts, on its own. No event shows that a Windows program under Wine is waiting for
// a key, so each such wait comes with a positive control: the same test measures how long the
// thing it waits for takes once its key is pressed, from just before the key goes out to when
// it is seen, and the wait must have been longer. A window closes within some 50 ms of its
// Enter, and the follow-up's window opens within some 0.5 s of the quiz's; each wait leaves
// room for a machine many times slower than that.
inline constexpr milliseconds kStaysOpen{1500};
inline constexpr milliseconds kStaysAtThePause{5000};

// Polls `done` every `every` until it holds or `within` has passed; whether it held.
template <typename Condition>
bool waitUntil(milliseconds within, Condition done, milliseconds every = milliseconds(100)) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(every);
    }
}

// What a console window shows: its buffer's width and the rows from the top to the cursor.
struct Screen {
    int width = 0;
    std::vector<std::string> rows;
    bool read = false;  // the program runs and its console could be read
};

// The rows that `transcript` fills on a console `width` columns wide, up to the cursor's row:
// long lines wrap, and a line of exactly the width leaves the cursor on the row below it. Lines
// that wrap must be ASCII: the width is counted in bytes. Blanks at the rows' ends are dropped,
// as the console helper drops them.
std::vector<std::string> consoleRows(std::string_view transcript, int width);

// How the rows on a screen stand to the rows expected: the same; on the way to them (the rows
// shown begin the rows expected, the last shown a beginning of its expected row, so that more
// output, or more keys echoed, may still make them the same); or wrong, which nothing that
// comes later can put right.
enum class ScreenMatch { Same, OnTheWay, Wrong };
ScreenMatch compareScreen(const std::vector<std::string>& shown,
                          const std::vector<std::string>& expected);

// The rows one a line, for failure messages.
std::string text(const std::vector<std::string>& rows);

// A command of the run's X display or Wine: xdotool, import, or a Windows helper; tried once.
Launch toolLaunch(const Workspace& workspace, std::vector<std::string> argv);

// The screen of the console of the running program `exeName` ("MAWQUIZ.exe").
Screen readScreen(const Workspace& workspace, const std::string& exeName);

// The Windows path of the Unix path `path`: on drive C: inside the test prefix, else on Z:.
std::string windowsPath(const fs::path& path);
// The title that Wine's console gives the window of a program started from `path`.
std::string windowTitle(const fs::path& path);
// The X windows titled `title`.
std::vector<std::string> windowsTitled(const Workspace& workspace, const std::string& title);

// How many processes of the test prefix run the Windows program `exeName` ("MAWQUIZ.exe"); and
// the process that runs it, -1 unless exactly one does. The processes of the test prefix are
// those whose environment holds its WINEPREFIX (Windows programs, and the Unix programs that
// they start, such as a web handler): that tells them from those of another case's prefix.
int countRunning(const std::string& exeName);
pid_t processRunning(const std::string& exeName);
// The file that `pid`'s main thread is about to flush (fsync), held at the call by a tracer;
// empty when it is not there.
fs::path fileBeingFlushed(pid_t pid);

// A case in real console windows: the programs unpacked into a folder of the prefix account's
// profile, the test's own desktop, and at its end every Windows program of the prefix ended.
// Each helper takes the line of the case that calls it (a default argument), and a failure in
// it names that line.
class ConsoleWindows : public ::testing::Test {
public:
    using Where = std::source_location;

    void SetUp() override;
    void TearDown() override;

    // Starts `program` with Wine's `start`, from the working directory `from`: as Explorer
    // starts a program when it is double-clicked, in a console window of its own. Returns the
    // window titled `title`.
    std::string start(const std::string& program, const fs::path& from, const std::string& title,
                      Where where = Where::current());
    std::string startAsExplorerDoes(const fs::path& program, Where where = Where::current());

    // The window titled `title`, waited for; empty if none appeared.
    std::string windowTitled(const std::string& title, Where where = Where::current());
    std::string windowOf(const fs::path& program, Where where = Where::current());
    // Whether the window of `program` closed within the patience.
    bool windowGone(const fs::path& program);

    // Waits until the console of the program `exeName` shows `transcript`, which a right but
    // slow screen may take the whole patience for; a wrong screen fails at once.
    void expectScreenOf(const std::string& exeName, std::string_view transcript,
                        Where where = Where::current());
    void expectScreen(const fs::path& program, std::string_view transcript,
                      Where where = Where::current());
    // Whether the console of `exeName` shows `transcript` (Same), may still come to (OnTheWay),
    // or cannot (Wrong); OnTheWay while it cannot be read.
    ScreenMatch screenNow(const std::string& exeName, std::string_view transcript);

    // Runs xdotool with `arguments`.
    void xdotool(const std::vector<std::string>& arguments, Where where = Where::current());
    // Types `keys` into `window` as key presses, then Enter. The window is given the focus
    // first, as a user's click does: keys sent to a window without it carry no Shift.
    void typeLine(const std::string& window, const std::string& keys,
                  Where where = Where::current());
    // Saves a picture of `window`, frame included, as `fileName` in the folder that
    // MAWQUIZ_CONSOLE_PICTURES names; nothing when it is unset.
    void takePicture(const std::string& window, const std::string& fileName,
                     Where where = Where::current());

    // The follow-up's greeting and question, for the prefix's account.
    std::string greeting() const;
    // A window of the follow-up started on its own, answered with `answer`.
    std::string answerInOwnWindow(const std::string& answer, Where where = Where::current());
    // The follow-up's window stays open, showing `transcript`, until Enter; then it closes.
    // `picture`, when given, is taken while it waits.
    void expectOpenUntilEnter(const std::string& window, const std::string& transcript,
                              const std::string& picture = "", Where where = Where::current());
    // The same for the window of `program`.
    void expectOpenUntilEnterOf(const fs::path& program, const std::string& window,
                                const std::string& transcript, const std::string& picture = "",
                                Where where = Where::current());
    // Waits until nothing runs in the prefix but Wine's own services: neither program, nor
    // Wine's web handler, nor anything that they started (the stand-in handler that
    // winebrowser.exe starts and does not wait for among them) has then ended, and done what it
    // does.
    void expectAllEnded(Where where = Where::current());

    Workspace workspace;
    // Programs that a case left running in the background (a tracer, a helper), ended with it.
    std::vector<Background> helpers;
    fs::path folder;
    fs::path quiz;
    fs::path followUp;
    fs::path desktop;
    fs::path picturesFolder;
};

}  // namespace mawtest
