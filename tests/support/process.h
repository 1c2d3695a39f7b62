// Starting the programs under test as a user would: with their standard streams on pipes or on
// a pseudo-terminal, in a fenced-off file system where their files must not reach the real
// user's, and never for longer than a deadline.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mawtest {

using std::chrono::milliseconds;

// How a child is fenced off from the real user's account.
struct Sandbox {
    // When set, the child gets a private mount namespace with the folder `homeReplacement`
    // mounted over `accountHome`, the home folder of the account it runs as, so that its
    // desktop is a folder of the test's.
    std::filesystem::path homeReplacement;
    std::filesystem::path accountHome;
    // Folders that stay reachable at their own paths in that namespace even when they lie
    // inside `accountHome`: the test's workspace, say, when the temporary folder is in the home.
    std::vector<std::filesystem::path> keep;
    // When set, this file is mounted over /etc/passwd: an account database of the test's own.
    std::filesystem::path passwd;
    // Folders (as the child sees them) that are read-only in that namespace.
    std::vector<std::filesystem::path> readOnly;
    // When set, the child runs under this user id.
    std::optional<uid_t> uid;
};

// What every way of starting a program takes: the program and where and how it runs.
struct Program {
    std::vector<std::string> argv;  // argv[0] is an absolute path
    std::vector<std::string> env;   // the child's whole environment
    std::filesystem::path cwd;
    Sandbox sandbox;
};

// A run with the standard streams on pipes (run): the program, and what only such a run uses.
struct Launch : Program {
    std::string input;                 // written to standard input, which is then closed
    bool stdinClosed = false;          // standard input not open at all
    std::filesystem::path stdoutFile;  // when set, standard output is opened on this file
    // Read standard output and error until every writer has closed them, descendants that the
    // program left running included (within the timeout), not only until the program ends.
    bool readUntilClosed = false;
    milliseconds timeout{30000};
    // A known fault of the surroundings rather than of the program, as it shows on standard
    // error: a run that fails with it is tried again, `tries` times in all.
    std::string surroundingsFault;
    // Whether a failure that wrote nothing at all, on either stream, counts as such a fault too
    // (Wine, now and then, ends a launch so; the programs under test always write something).
    bool silentFailureIsSurroundings = false;
    int tries = 1;
    // Run, with the launch's environment, when the deadline has passed and the program's
    // process group has been killed: it ends what the program started elsewhere (for Wine,
    // `wineserver -k` ends every Windows process of the prefix). Nothing when empty.
    std::vector<std::string> endOnTimeout;
};

struct Outcome {
    std::string out;
    std::string err;
    int exitCode = -1;  // when the child exited
    int signal = 0;     // when a signal ended it
    bool timedOut = false;
    std::string setupError;  // the child could not be set up or started
    pid_t pid = -1;          // the process that the run started
};

// Runs a program with its standard streams on pipes, in a process group of its own. Output that
// descendants write after the program itself has ended is not waited for, unless the launch asks
// for it. At the deadline the whole process group is killed. A run that fails with the launch's
// surroundingsFault (or silently, where the launch says so) is repeated, and said so on the
// test's standard error.
Outcome run(const Launch& launch);

// A program left running in the background (a server), its standard input and output on
// /dev/null and its standard error on the test's.
struct Background {
    pid_t pid = -1;
    // The read end of a pipe whose write end the program has as descriptor 3, or -1.
    int report = -1;
    std::string setupError;
};
Background startInBackground(const Program& program, bool withReportPipe);
// Reads the first line that the program writes on its report pipe, within `within`; empty
// when none came.
std::string readReportLine(Background& background, milliseconds within);
// Ends the program (SIGTERM, then SIGKILL after a grace period) and waits for it.
void stop(Background& background);

// A one-line account of an outcome, for failure messages.
std::string describe(const Outcome& outcome);

// A program running on a pseudo-terminal, as in a terminal window.
struct Terminal {
    pid_t pid = -1;
    int master = -1;
    std::string screen;  // everything the terminal showed, echoed keys included
    std::optional<int> exitCode;
    std::string setupError;
};

Terminal startInTerminal(const Program& program);
// Types keys, as a user at the keyboard; false when the terminal took not all of them within
// 5 s.
[[nodiscard]] bool type(Terminal& terminal, std::string_view keys);
// Reads what the terminal shows until `text` appears at or after `from` in the screen; false
// when it did not appear within the time given.
bool waitForText(Terminal& terminal, std::string_view text, milliseconds within,
                 std::size_t from = 0);
// Reads what the terminal shows for a while.
void watch(Terminal& terminal, milliseconds during);
// True while the program has not ended.
bool running(Terminal& terminal);
// Waits for the program to end, reading what it shows; the exit code, if it ended in time.
std::optional<int> waitForExit(Terminal& terminal, milliseconds within);
// Ends the program if it still runs and closes the terminal.
void close(Terminal& terminal);
// Closes `terminal` however the test leaves its scope, a failed ASSERT included.
struct ClosesTerminal {
    Terminal& terminal;
    explicit ClosesTerminal(Terminal& closed) : terminal(closed) {}
    ClosesTerminal(const ClosesTerminal&) = delete;
    ClosesTerminal& operator=(const ClosesTerminal&) = delete;
    ~ClosesTerminal() {
        close(terminal);
    }
};

// Why a Sandbox with a private home cannot be had on this machine; empty when it can.
std::string privateHomeUnavailable();
// Why a child cannot be run under a user id other than the test's own; empty when it can.
std::string otherUserUnavailable();

}  // namespace mawtest
