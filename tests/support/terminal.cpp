#include "terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/syscall.h>

#include <cstdlib>
#include <fstream>

#include "proc.h"
#include "system-calls.h"

namespace mawtest {

using Clock = std::chrono::steady_clock;

Terminal startInTerminal(const Program& program) {
    ignoreSigpipe();
    Terminal terminal;
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        terminal.setupError = errnoText("posix_openpt");
        closeEnd(master);
        return terminal;
    }
    const char* const name = ::ptsname(master);
    if (name == nullptr) {
        terminal.setupError = errnoText("ptsname");
        ::close(master);
        return terminal;
    }
    // ptsname returns a static buffer that a later call may overwrite, so the name is copied.
    const std::string slaveName = name;
    // The terminal is opened before the sandbox may change the user id.
    const pid_t child = spawn(program, terminal.setupError, [&]() -> std::string {
        ::setsid();
        const int slave = ::open(slaveName.c_str(), O_RDWR);
        // TIOCSCTTY needs a session leader, which setsid has just made of the child.
        if (slave < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0) {
            return errnoText("opening " + slaveName);
        }
        for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
            ::dup2(slave, fd);
        }
        // A slave that itself got number 0, 1 or 2 must stay open as a standard stream.
        if (slave > STDERR_FILENO) {
            ::close(slave);
        }
        return {};
    });
    if (child < 0) {
        ::close(master);
        return terminal;
    }
    terminal.pid = child;
    terminal.master = master;
    setNonBlocking(master);
    return terminal;
}

bool type(Terminal& terminal, std::string_view keys) {
    // The terminal takes a few keys at a time at most; what it cannot take now is retried.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!keys.empty() && Clock::now() < deadline) {
        const ssize_t n = ::write(terminal.master, keys.data(), keys.size());
        if (n > 0) {
            keys.remove_prefix(static_cast<std::size_t>(n));
        } else {
            // Draining the echo can make room for more keys, and it spends the pause before the
            // next try.
            watch(terminal, milliseconds(10));
        }
    }
    return keys.empty();
}

void watch(Terminal& terminal, milliseconds during) {
    const auto until = Clock::now() + during;
    // The body runs at least once, so even a duration of 0 reads what is there.
    do {
        pollfd watched{terminal.master, POLLIN, 0};
        ::poll(&watched, 1, 10);
        readStillOpen(terminal.master, terminal.screen);
    } while (Clock::now() < until);
}

bool waitForText(Terminal& terminal, std::string_view text, milliseconds within, std::size_t from) {
    const auto deadline = Clock::now() + within;
    for (;;) {
        // Reading comes before the deadline check, so text that is already waiting counts even
        // when `within` is 0.
        readStillOpen(terminal.master, terminal.screen);
        if (terminal.screen.size() >= from &&
            terminal.screen.find(text, from) != std::string::npos) {
            return true;
        }
        if (Clock::now() > deadline) {
            return false;
        }
        watch(terminal, milliseconds(10));
    }
}

bool waitUntilReading(Terminal& terminal, milliseconds within) {
    const auto deadline = Clock::now() + within;
    while (running(terminal)) {
        if (inCall(terminal.pid, SYS_read, STDIN_FILENO)) {
            return true;
        }
        if (Clock::now() > deadline) {
            return false;
        }
        watch(terminal, milliseconds(10));
    }
    return false;
}

bool running(Terminal& terminal) {
    // A child already reaped must not be waited for again, and a pid of -1 would make waitpid take
    // any child of the tests.
    if (terminal.exitCode || terminal.pid < 0) {
        return false;
    }
    int status = 0;
    if (::waitpid(terminal.pid, &status, WNOHANG) == terminal.pid) {
        int exitCode = -1;
        int signal = 0;
        recordStatus(status, exitCode, signal);
        // Death by a signal is given as a shell gives it: SIGKILL, 9, becomes 137.
        terminal.exitCode = signal != 0 ? 128 + signal : exitCode;
        return false;
    }
    return true;
}

std::optional<int> waitForExit(Terminal& terminal, milliseconds within) {
    const auto deadline = Clock::now() + within;
    while (running(terminal) && Clock::now() < deadline) {
        watch(terminal, milliseconds(20));
    }
    // What the program wrote just before it ended may still lie in the terminal, so one more read
    // collects it.
    watch(terminal, milliseconds(20));
    return terminal.exitCode;
}

void close(Terminal& terminal) {
    if (running(terminal)) {
        ::kill(terminal.pid, SIGKILL);
        ::waitpid(terminal.pid, nullptr, 0);
    }
    if (terminal.master >= 0) {
        ::close(terminal.master);
        terminal.master = -1;
    }
}

}  // namespace mawtest
