#include "sandbox-probes.h"

#include <fcntl.h>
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

std::string subordinateIdsUnavailable() {
    static const std::string reason = [] {
        if (::geteuid() == 0) {
            return std::string();
        }
        // Tried in a child, which then ends: the calling process stays as it is.
        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0) {
            return errnoText("pipe");
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(report[0]);
            const std::string failure = enterSubordinateIds();
            [[maybe_unused]] const ssize_t written =
                ::write(report[1], failure.data(), failure.size());
            ::_exit(failure.empty() ? 0 : 1);
        }
        ::close(report[1]);
        const std::string said = readToEnd(report[0]);
        const int status = child < 0 ? 0 : waitOrKill(child, std::chrono::seconds(10));
        if (!said.empty()) {
            return "no user namespace of subordinate ids: " + said;
        }
        if (child < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            return std::string("no user namespace of subordinate ids: the probe failed");
        }
        return std::string();
    }();
    return reason;
}

}  // namespace mawtest
