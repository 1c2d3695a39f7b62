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
#include <map>
#include <set>

#include "proc.h"

namespace mawtest {
namespace {

namespace fs = std::filesystem;

// One read of /proc, with each process's children.
struct ProcessTree {
    std::map<pid_t, ProcessStat> byPid;
    std::multimap<pid_t, pid_t> children;
};

ProcessTree readTree() {
    ProcessTree tree;
    for (const ProcessStat& process : allProcessStats()) {
        tree.byPid.emplace(process.pid, process);
        tree.children.emplace(process.parent, process.pid);
    }
    return tree;
}

// The processes below `tops`, at any depth, and `tops` themselves where `withTops`.
std::vector<ProcessStat> below(const ProcessTree& tree, std::vector<pid_t> tops, bool withTops) {
    std::vector<ProcessStat> found;
    std::set<pid_t> seen;
    std::vector<pid_t> parents;
    for (const pid_t top : tops) {
        const auto process = tree.byPid.find(top);
        if (withTops && process != tree.byPid.end() && seen.insert(top).second) {
            found.push_back(process->second);
        }
        parents.push_back(top);
    }
    while (!parents.empty()) {
        const pid_t parent = parents.back();
        parents.pop_back();
        const auto [first, last] = tree.children.equal_range(parent);
        for (auto it = first; it != last; ++it) {
            const auto child = tree.byPid.find(it->second);
            if (child != tree.byPid.end() && seen.insert(it->second).second) {
                found.push_back(child->second);
                parents.push_back(it->second);
            }
        }
    }
    return found;
}

// Processes that this read of /proc cannot place, and that may be below `keeper`: started no
// earlier than it (clock ticks are coarse, so one started in the same tick counts), and with a
// parent that the read did not find, or found only as a newer process that took its pid.
// Processes whose parent is 0 hang from nothing in this pid namespace, and never below it.
std::vector<pid_t> unplaced(const ProcessTree& tree, pid_t keeper) {
    const auto keeperStatus = tree.byPid.find(keeper);
    if (keeperStatus == tree.byPid.end()) {
        return {};
    }
    std::vector<pid_t> found;
    for (const auto& [pid, process] : tree.byPid) {
        if (pid == keeper || process.parent == 0 ||
            process.started < keeperStatus->second.started) {
            continue;
        }
        const auto parent = tree.byPid.find(process.parent);
        if (parent == tree.byPid.end() || parent->second.started > process.started) {
            found.push_back(pid);
        }
    }
    return found;
}

void writeReport(int fd, const BoundaryReport& report) {
    [[maybe_unused]] const auto written = ::write(fd, &report, sizeof report);
}

// The keeper: reaps whatever ends below it, reports the program's end, ends once it has no
// child left.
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

std::vector<pid_t> runningBelow(pid_t keeper) {
    std::vector<pid_t> running;
    for (const ProcessStat& process : below(readTree(), {keeper}, false)) {
        if (process.state != 'Z') {
            running.push_back(process.pid);
        }
    }
    return running;
}

BelowKeeper scanBelow(pid_t keeper, const std::vector<std::string>& unwaited) {
    const ProcessTree tree = readTree();
    const auto isUnwaitedProcess = [&](const ProcessStat& process) {
        return isUnwaited(process.name, unwaited);
    };
    BelowKeeper seen;
    for (const ProcessStat& process : below(tree, {keeper}, false)) {
        if (process.state != 'Z' && isUnwaitedProcess(process)) {
            ++seen.unwaited;
        }
    }
    std::vector<pid_t> tops = unplaced(tree, keeper);
    tops.push_back(keeper);
    for (const ProcessStat& process : below(tree, tops, true)) {
        if (process.pid != keeper && process.state != 'Z' && !isUnwaitedProcess(process)) {
            seen.awaited.push_back(process.pid);
        }
    }
    return seen;
}

bool isUnwaited(std::string_view name, const std::vector<std::string>& unwaited) {
    return std::any_of(unwaited.begin(), unwaited.end(), [&](const std::string& entry) {
        return name.starts_with(entry) &&
               name.find_first_not_of("0123456789", entry.size()) == std::string_view::npos;
    });
}

bool quietTwiceInARow(bool othersFound, int& quietReads) {
    quietReads = othersFound ? 0 : quietReads + 1;
    return quietReads >= 2;
}

int endBoundary(pid_t keeper) {
    // What a read of /proc misses (a process that forks while its parent is killed hands its
    // child to the keeper), the next round finds: the keeper still has a child until all of it
    // has ended. The rounds are bounded, and a keeper that still runs after them is killed.
    int status = 0;
    for (int round = 0; round < 200; ++round) {
        if (::waitpid(keeper, &status, WNOHANG) == keeper) {
            return status;
        }
        for (const pid_t pid : runningBelow(keeper)) {
            ::kill(pid, SIGKILL);
        }
        ::usleep(2000);
    }
    ::kill(keeper, SIGKILL);
    ::waitpid(keeper, &status, 0);
    return status;
}

}  // namespace mawtest
