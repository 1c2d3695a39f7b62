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
#include <string_view>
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
    // Whether the child starts with the kernel's address-space randomization off
    // (ADDR_NO_RANDOMIZE), for itself and all it starts: its heap then begins right behind its
    // executable.
    bool fixedAddressLayout = false;
    // When set, the child holds one more descriptor, of this number, open on /dev/null and not
    // closed on exec: a descriptor that a careless caller leaves open.
    std::optional<int> inheritedDescriptor;
    // When open, the program runs in a boundary of its own (boundary.h): the child that spawn
    // forks stays behind as its keeper and reports on this descriptor, the write end of a pipe.
    int boundaryReport = -1;
};

// Sets the environment variable `name` of `program`, replacing an earlier value.
void setEnvironment(Program& program, std::string_view name, const std::string& value);

// Forks the child that becomes `program` (or, with a boundary, the keeper of the program). In the
// child, `arrange` puts its standard streams in place and returns what failed, or empty. In the
// parent: the child's process id, or -1 when no child could be forked. When the child could not be
// set up or could not start the program within the setup deadline, `setupError` says what failed;
// the child's process id comes back then too: a child that exits with 127, or one still stuck in
// its setup, for the caller to end.
pid_t spawn(const Program& program, std::string& setupError,
            const std::function<std::string()>& arrange);

}  // namespace mawtest
