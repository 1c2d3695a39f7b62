// Running a program under test with its standard streams on pipes, as a script or another
// program runs it: the input written, the output and the exit status read back, never for
// longer than a deadline, and made again only for a fault of the surroundings known by name.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "program.h"

namespace mawtest {

// The one rule of what a failed run is made again for (run.cpp): a fault of the surroundings
// that is known by name, as its exit status and its message on standard error show it (Wine's
// loader assertion). A run that fails with both, and only such a run, is made again, `tries`
// times in all, from the state before its first try: what the failed try left running is ended
// (its boundary, and the launch's `endOnTimeout`), and `restoredFolders` are put back as they
// were. Each retry is counted in the outcome and in the test's result (the property
// "retries"), and said on the test's standard error.
struct RetryPolicy {
    std::string fault;
    int faultStatus = 0;
    int tries = 1;
    std::vector<std::filesystem::path> restoredFolders;
    // Entries added to the environment of one more run that is made, only to be described,
    // after a run that failed with no output at all (Wine's trace of what happened); the
    // verdict stays the failed run's.
    std::vector<std::string> traceOnSilentFailure;
};

// A run on pipes: the program, and what only such a run uses.
struct Launch : Program {
    std::string input;                 // written to standard input, which is then closed
    bool stdinClosed = false;          // standard input not open at all
    std::filesystem::path stdinFile;   // when set, standard input is opened on this file
    std::filesystem::path stdoutFile;  // when set, standard output is opened on this file
    // Read standard output and error until every writer has closed them, descendants that the
    // program left running included (within the timeout), not only until the program ends.
    bool readUntilClosed = false;
    // Wait, once the program has ended, until every process that it started has ended too
    // (within the timeout), so that a check of what they did sees all of it, and a check that
    // something did not happen is made once nothing is left that could still make it happen:
    // until the run's keeper has ended (boundary.h). Processes whose name (as /proc shows it)
    // is in `unwaitedDescendants` are not waited for: Wine's own services, which a run may
    // start and which outlive it by design, and which keep its keeper running.
    bool awaitDescendants = false;
    std::vector<std::string> unwaitedDescendants;
    milliseconds timeout{30000};
    // How notes about the run name the program; argv[0] when empty.
    std::string programName;
    // What a failed run is made again for, and how (RetryPolicy): nothing by default.
    RetryPolicy retry;
    // Run, with the launch's environment, when the deadline has passed and everything in the
    // run's boundary has been killed, and before a retry: it ends what the program started
    // outside the boundary (for Wine, `wineserver -k` ends every Windows process of the
    // prefix). Nothing when empty.
    std::vector<std::string> endOnTimeout;
};

struct Outcome {
    std::string out;
    std::string err;
    int exitCode = -1;  // when the child exited
    int signal = 0;     // when a signal ended it
    // The deadline passed: what still ran was killed.
    bool timedOut = false;
    std::string setupError;  // the child could not be set up or started
    pid_t pid = -1;          // the process that the run started
    long peakMemoryKiB = 0;  // the most memory that the program held at once (its peak RSS)
    int retries = 0;         // runs made again for the launch's retry.fault
    std::string trace;       // the standard error of the traceOnSilentFailure run
};

// Runs a program with its standard streams on pipes, in a process group and a boundary of its own
// (boundary.h). Output that descendants write after the program itself has ended is not waited
// for, unless the launch asks for it. At the deadline everything that the run still has running
// is killed: everything in its boundary, whatever process group or session it is in.
Outcome run(const Launch& launch);

// A one-line account of an outcome, for failure messages.
std::string describe(const Outcome& outcome);

// How many runs of this test program were made again, over all its tests; and how many of them
// for the fault of the surroundings whose message is `fault`.
int retriesSoFar();
int retriesSoFar(std::string_view fault);

}  // namespace mawtest
