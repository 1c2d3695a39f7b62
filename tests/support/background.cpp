/*
 * Starts a long-running helper process, reads one line from it through an optional pipe, and ends
 * it again. The Background carries the process id and the pipe's read end from one call to the
 * next, until stop releases both. If the pipe cannot be made, setupError says why and no process
 * is started.
 */
#include "background.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include "system-calls.h"

namespace mawtest {

using Clock = std::chrono::steady_clock;

Background startInBackground(const Program& program, bool withReportPipe) {
    Background background;
    int report[2] = {-1, -1};
    if (withReportPipe && ::pipe2(report, O_CLOEXEC) != 0) {
        background.setupError = errnoText("pipe2");
        return background;
    }
    background.pid = spawn(program, background.setupError, [&]() -> std::string {
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        if (withReportPipe) {
            ::dup2(report[1], 3);  // dup2 clears close-on-exec for the copy
        }
        return {};
    });
    // With this copy of the write end left open, readReportLine would see no end of file when the
    // program ends, and would wait out its whole time.
    if (withReportPipe) {
        ::close(report[1]);
        background.report = report[0];
    }
    return background;
}

std::string readReportLine(Background& background, milliseconds within) {
    std::string line;
    const auto deadline = Clock::now() + within;
    while (background.report >= 0 && line.find('\n') == std::string::npos &&
           Clock::now() < deadline) {
        // Short polls let the loop recheck the deadline while nothing arrives.
        pollfd watched{background.report, POLLIN, 0};
        if (::poll(&watched, 1, 20) <= 0) {
            continue;
        }
        char buffer[64];
        const ssize_t n = ::read(background.report, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        line.append(buffer, static_cast<std::size_t>(n));
    }
    const std::size_t end = line.find('\n');
    return end == std::string::npos ? std::string() : line.substr(0, end);
}

void stop(Background& background) {
    // The check matters: kill with pid -1 would signal every process it may. Resetting both fields
    // makes a second stop harmless.
    if (background.pid > 0) {
        ::kill(background.pid, SIGTERM);
        waitOrKill(background.pid, std::chrono::seconds(5));
        background.pid = -1;
    }
    if (background.report >= 0) {
        ::close(background.report);
        background.report = -1;
    }
}

}  // namespace mawtest
