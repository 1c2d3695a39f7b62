// Programs left running in the background for a whole test suite: an X server, a window
// manager.
#pragma once

#include <sys/types.h>

#include <string>

#include "program.h"

namespace mawtest {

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
// Ends the program (SIGTERM, then SIGKILL after a grace period of 5 s) and waits for it.
void stop(Background& background);

}  // namespace mawtest
