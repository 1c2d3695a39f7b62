#include "system-calls.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace mawtest {

using Clock = std::chrono::steady_clock;

std::string errnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

bool readStillOpen(int fd, std::string& into) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // End of file (n is 0) and errors such as EIO give false; only a drained descriptor counts
        // as open.
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

std::string readToEnd(int fd) {
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            break;
        }
        said.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return said;
}

void setNonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

void closeEnd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

void ignoreSigpipe() {
    static const bool done = [] {
        ::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)done;
}

// Sets at most one of the two, so the caller gives both their starting values.
void recordStatus(int status, int& exitCode, int& signal) {
    if (WIFEXITED(status)) {
        exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        signal = WTERMSIG(status);
    }
}

int waitOrKill(pid_t child, milliseconds within) {
    int status = 0;
    const auto deadline = Clock::now() + within;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            break;
        }
        ::usleep(10000);
    }
    return status;
}

}  // namespace mawtest
