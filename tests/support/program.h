// What every way of starting a program under test takes (Program), and the one way all of them
// fork it: the child arranges its standard streams, enters its sandbox, sets its limits and
// becomes the program, or reports why it could not.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sandbox.h"

namespace mawtest {

using std::chrono::milliseconds;

struct Program {
    std::vector<std::string> argv;  // argv[0] is an absolute path
    std::vector<std::string> env;   // the child's whole environment
    std::filesystem::path cwd;
    Sandbox sandbox;
    // The child's umask, when set.
    std::optional<mode_t> umask;
    // The largest file the child may write (RLIMIT_FSIZE): a disk that fills up.
    std::optional<rlim_t> fileSizeLimit;
    // With a fileSizeLimit, whether the child starts with SIGXFSZ ignored, so that a write beyond
    // the limit fails rather than kills, or at its default action, which ends the process.
    bool fileSizeSignalIgnored = true;
    // The largest core dump the child may write (RLIMIT_CORE); 0 turns core dumps off.
    std::optional<rlim_t> coreSizeLimit;
    // The child's address space at most (RLIMIT_AS).
    std::optional<rlim_t> memoryLimit;
    // When set, the child holds one more descriptor, of this number, open on /dev/null and not
    // closed on exec: a descriptor that a careless caller leaves open.
    std::optional<int> inheritedDescriptor;
};

// Forks the child that becomes `program`. In the child, `arrange` puts its standard streams in
// place and returns what failed, or empty. In the parent: the child's process id, or -1 when no
// child could be forked. When the child could not be set up or could not start the program
// within the setup deadline, `setupError` says what failed; the child's process id comes back
// then too: a child that exits with 127, or one still stuck in its setup, for the caller to end.
pid_t spawn(const Program& program, std::string& setupError,
            const std::function<std::string()>& arrange);

// "what: <the text of errno>".
std::string errnoText(const std::string& what);
// Appends what can be read from `fd` (non-blocking) now; whether it is still open (not at its
// end or broken).
bool readStillOpen(int fd, std::string& into);
void setNonBlocking(int fd);
// Closes `fd` when it is open and sets it to -1.
void closeEnd(int& fd);
// Makes writes to pipes whose reader has gone fail rather than kill the tests.
void ignoreSigpipe();
// Sets `exitCode` or `signal` from a wait status.
void recordStatus(int status, int& exitCode, int& signal);
// Waits up to `within` for `child` to end, then kills it and waits for that; its wait status.
int waitOrKill(pid_t child, milliseconds within);

}  // namespace mawtest
