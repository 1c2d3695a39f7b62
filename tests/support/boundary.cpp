#include "boundary.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace mawtest {
namespace {

namespace fs = std::filesystem;

// What /proc says of a process: its parent, its state and its name.
struct ProcessStatus {
    pid_t pid = 0;
    pid_t parent = 0;
    char state = '?';
    std::string name;
};

// "<pid> (<name>) <state> <parent> ...", where the name may hold blanks and brackets; false
// when the process has gone.
bool readStatus(const fs::path& folder, ProcessStatus& status) {
    std::ifstream file(folder / "stat");
    std::string line;
    std::getline(file, line);
    const std::size_t open = line.find('(');
    const std::size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) {
        return false;
    }
    status.name = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 1));
    rest >> status.state >> status.parent;
    return true;
}

std::vector<ProcessStatus> allProcesses() {
    std::vector<ProcessStatus> processes;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename().string();
        ProcessStatus status;
        if (!pid.empty() && std::all_of(pid.begin(), pid.end(), ::isdigit) &&
            readStatus(entry.path(), status)) {
            status.pid = static_cast<pid_t>(std::stol(pid));
            processes.push_back(status);
        }
    }
    return processes;
}

// The processes below `top`, at any depth.
std::vector<ProcessStatus> below(pid_t top) {
    std::multimap<pid_t, ProcessStatus> byParent;
    for (const ProcessStatus& process : allProcesses()) {
        byParent.emplace(process.parent, process);
    }
    std::vector<ProcessStatus> found;
    std::vector<pid_t> parents = {top};
    while (!parents.empty() && found.size() < 100000) {
        const pid_t parent = parents.back();
        parents.pop_back();
        const auto [first, last] = byParent.equal_range(parent);
        for (auto it = first; it != last; ++it) {
            found.push_back(it->second);
            parents.push_back(it->second.pid);
        }
    }
    return found;
}

void writeReport(int fd, const BoundaryReport& report) {
    [[maybe_unused]] const auto written = ::write(fd, &report, sizeof report);
}

// The keeper: reaps whatever ends below it, reports the program's end, ends when nothing is
// left.
[[noreturn]] void keep(pid_t program, int reportFd) {
    writeReport(reportFd, {.program = program});
    for (;;) {
        int status = 0;
        rusage usage{};
        const pid_t ended = ::wait4(-1, &status, 0, &usage);
        if (ended == program) {
            writeReport(reportFd, {.ended = true,
                                   .program = program,
                                   .status = status,
                                   .peakMemoryKiB = usage.ru_maxrss});
        } else if (ended < 0 && errno == ECHILD) {
            ::_exit(0);
        }
    }
}

// The keeper holds nothing of the program's: its standard streams on /dev/null and every
// other descriptor closed but the report pipe, which becomes descriptor 3. Descriptor 3 is
// returned.
int keepOnlyReport(int reportFd) {
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        ::dup2(null, fd);
    }
    if (reportFd != 3) {
        ::dup2(reportFd, 3);
    }
    ::close_range(4, ~0U, 0);
    return 3;
}

}  // namespace

void enterBoundary(int reportFd, int setupReportFd) {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    const pid_t program = ::fork();
    if (program == 0) {
        ::close(reportFd);
        return;
    }
    if (program < 0) {
        const std::string failure = "fork of the program in its boundary failed";
        [[maybe_unused]] const auto n = ::write(setupReportFd, failure.data(), failure.size());
        ::_exit(127);
    }
    ::close(setupReportFd);
    keep(program, keepOnlyReport(reportFd));
}

std::vector<pid_t> runningBelow(pid_t keeper, const std::vector<std::string>& unwaited) {
    std::vector<pid_t> running;
    for (const ProcessStatus& process : below(keeper)) {
        if (process.state != 'Z' &&
            std::find(unwaited.begin(), unwaited.end(), process.name) == unwaited.end()) {
            running.push_back(process.pid);
        }
    }
    return running;
}

int endBoundary(pid_t keeper) {
    // A process that forks while its parent is killed hands its child to the keeper, which is
    // seen on the next round; the rounds are bounded.
    for (int round = 0; round < 100; ++round) {
        const std::vector<pid_t> running = runningBelow(keeper);
        if (running.empty()) {
            break;
        }
        for (const pid_t pid : running) {
            ::kill(pid, SIGKILL);
        }
        ::usleep(2000);
    }
    ::kill(keeper, SIGKILL);
    int status = 0;
    ::waitpid(keeper, &status, 0);
    return status;
}

}  // namespace mawtest
