#include "sandbox-probes.h"

#include <sys/wait.h>
#include <unistd.h>

#include "program.h"
#include "system-calls.h"

namespace mawtest {

namespace fs = std::filesystem;

namespace {

// Starts /bin/true in `sandbox`; the failure its setup reports, or empty.
std::string probeSandbox(const Sandbox& sandbox) {
    Program probe;
    probe.argv = {"/bin/true"};
    probe.cwd = "/";
    probe.sandbox = sandbox;
    std::string failure;
    const pid_t child = spawn(probe, failure, [] { return std::string(); });
    if (child < 0) {
        return failure;
    }
    const int status = waitOrKill(child, std::chrono::seconds(5));
    if (failure.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        failure = "the probe child failed";
    }
    return failure;
}

}  // namespace

std::string privateHomeUnavailable() {
    static const std::string reason = [] {
        Sandbox sandbox;
        sandbox.homeReplacement = fs::temp_directory_path();
        sandbox.accountHome = sandbox.homeReplacement;
        const std::string failure = probeSandbox(sandbox);
        return failure.empty()
                   ? failure
                   : "no private mount namespace for the test's home folder (" + failure + ")";
    }();
    return reason;
}

std::string otherUserUnavailable() {
    static const std::string reason = [] {
        Sandbox sandbox;
        sandbox.uid = ::getuid() == 4242 ? 4243 : 4242;
        const std::string failure = probeSandbox(sandbox);
        return failure.empty() ? failure
                               : "cannot run a program under another user id (" + failure + ")";
    }();
    return reason;
}

}  // namespace mawtest
