// A program running on a pseudo-terminal, as in a terminal window: the line discipline decides
// what each of its reads gets, and keys are typed as a user types them.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "program.h"

namespace mawtest {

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
// Reads what the terminal shows until the program is blocked reading its standard input, as
// /proc shows its system call: it waits for the user. False when it was not within the time
// given (or ended).
bool waitUntilReading(Terminal& terminal, milliseconds within);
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

}  // namespace mawtest
