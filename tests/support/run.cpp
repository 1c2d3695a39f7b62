#include "run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "system-calls.h"

namespace mawtest {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The runs made again: in this test program, and in the test that runs now.
struct RetryCount {
    int total = 0;
    const ::testing::TestInfo* test = nullptr;
    int inTest = 0;
};
RetryCount retryCount;

// Counts one retry, and shows the test's count so far in its result, as the property "retries".
void countRetry() {
    const ::testing::TestInfo* now = ::testing::UnitTest::GetInstance()->current_test_info();
    if (now != retryCount.test) {
        retryCount.test = now;
        retryCount.inTest = 0;
    }
    ++retryCount.total;
    ++retryCount.inTest;
    ::testing::Test::RecordProperty("retries", retryCount.inTest);
}

// ---- The processes that a program leaves behind ----

// What /proc says of a process: its parent, its state and its name.
struct ProcessStatus {
    pid_t pid = 0;
    pid_t parent = 0;
    char state = '?';
    std::string name;
};

// The processes whose parent is this test program.
std::vector<ProcessStatus> ownChildren() {
    std::vector<ProcessStatus> children;
    const pid_t self = ::getpid();
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename().string();
        if (pid.empty() || !std::all_of(pid.begin(), pid.end(), ::isdigit)) {
            continue;
        }
        std::ifstream file(entry.path() / "stat");
        std::string line;
        std::getline(file, line);
        // "<pid> (<name>) <state> <parent> ...", where the name may hold blanks and brackets.
        const std::size_t open = line.find('(');
        const std::size_t close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) {
            continue;
        }
        ProcessStatus status;
        status.pid = static_cast<pid_t>(std::stol(pid));
        status.name = line.substr(open + 1, close - open - 1);
        std::istringstream rest(line.substr(close + 1));
        rest >> status.state >> status.parent;
        if (status.parent == self) {
            children.push_back(status);
        }
    }
    return children;
}

std::set<pid_t> pidsOf(const std::vector<ProcessStatus>& processes) {
    std::set<pid_t> pids;
    for (const ProcessStatus& process : processes) {
        pids.insert(process.pid);
    }
    return pids;
}

// Makes this test program the one that orphans of its runs are handed to, so that it can tell
// when everything a program started has ended.
void becomeSubreaper() {
    static const bool done = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
    (void)done;
}

// The processes that a run of `program` left behind and that still run: children of ours
// (handed to us when their parent ended) that were not there before it, their ended ones
// reaped. The program itself is not one of them; its status is the run's to take.
std::vector<pid_t> leftRunning(const Launch& launch, pid_t program, const std::set<pid_t>& before) {
    std::vector<pid_t> running;
    for (const ProcessStatus& child : ownChildren()) {
        if (child.pid == program) {
            continue;
        }
        if (child.state == 'Z') {
            // Ended: reaped, whichever run left it.
            ::waitpid(child.pid, nullptr, WNOHANG);
            continue;
        }
        if (before.count(child.pid) != 0) {
            continue;
        }
        const auto& unwaited = launch.unwaitedDescendants;
        if (std::find(unwaited.begin(), unwaited.end(), child.name) == unwaited.end()) {
            running.push_back(child.pid);
        }
    }
    return running;
}

// ---- One run on pipes ----

// The pipes of a run: the child's ends and ours; -1 where the launch wants none.
struct Pipes {
    int stdinChild = -1, stdinOurs = -1;
    int outChild = -1, outOurs = -1;
    int errChild = -1, errOurs = -1;
};

void closeAll(Pipes& pipes) {
    for (int* fd : {&pipes.stdinChild, &pipes.stdinOurs, &pipes.outChild, &pipes.outOurs,
                    &pipes.errChild, &pipes.errOurs}) {
        closeEnd(*fd);
    }
}

void closeChildEnds(Pipes& pipes) {
    closeEnd(pipes.stdinChild);
    closeEnd(pipes.outChild);
    closeEnd(pipes.errChild);
}

// Makes the pipes that `launch` needs; what failed, or empty, with none left open then.
std::string makePipes(const Launch& launch, Pipes& pipes) {
    const auto make = [](int& readEnd, int& writeEnd) {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            return false;
        }
        readEnd = ends[0];
        writeEnd = ends[1];
        return true;
    };
    const bool stdinPipe = !launch.stdinClosed && launch.stdinFile.empty();
    if ((stdinPipe && !make(pipes.stdinChild, pipes.stdinOurs)) ||
        (launch.stdoutFile.empty() && !make(pipes.outOurs, pipes.outChild)) ||
        !make(pipes.errOurs, pipes.errChild)) {
        const std::string failure = errnoText("pipe2");
        closeAll(pipes);
        return failure;
    }
    return {};
}

// In the child: `fd` opened on `file` with `flags`; what failed, or empty.
std::string openAs(int fd, const fs::path& file, int flags) {
    const int opened = ::open(file.c_str(), flags | O_CLOEXEC);
    if (opened < 0 || ::dup2(opened, fd) < 0) {
        return errnoText("open " + file.string());
    }
    return {};
}

// In the child: a process group of its own, and its standard streams as `launch` asks, on the
// child's ends of `pipes`.
std::string arrangeStreams(const Launch& launch, const Pipes& pipes) {
    if (::setpgid(0, 0) != 0) {
        return errnoText("setpgid");
    }
    std::string failure;
    if (launch.stdinClosed) {
        ::close(STDIN_FILENO);
    } else if (!launch.stdinFile.empty()) {
        failure = openAs(STDIN_FILENO, launch.stdinFile, O_RDONLY);
    } else {
        ::dup2(pipes.stdinChild, STDIN_FILENO);
    }
    if (!failure.empty()) {
        return failure;
    }
    if (launch.stdoutFile.empty()) {
        ::dup2(pipes.outChild, STDOUT_FILENO);
    } else if (failure = openAs(STDOUT_FILENO, launch.stdoutFile, O_WRONLY); !failure.empty()) {
        return failure;
    }
    ::dup2(pipes.errChild, STDERR_FILENO);
    return {};
}

// Writes what the program can take now of the input not yet written; closes our end once all
// of it is written, or when the program has closed its own.
void feed(const Launch& launch, int& stdinFd, std::size_t& written) {
    if (stdinFd < 0) {
        return;
    }
    const ssize_t n =
        ::write(stdinFd, launch.input.data() + written, launch.input.size() - written);
    if (n > 0) {
        written += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        closeEnd(stdinFd);  // the program closed its end: the rest stays unread
    }
    if (stdinFd >= 0 && written == launch.input.size()) {
        closeEnd(stdinFd);
    }
}

Outcome runOnce(const Launch& launch);

// Where a run stands while its pipes are pumped.
struct Pumping {
    const Launch& launch;
    pid_t child;
    std::set<pid_t> before;  // our children before the run (with awaitDescendants)
    Clock::time_point deadline;
    Pipes& pipes;
    Outcome& outcome;
    std::size_t written = 0;
    bool exited = false;
    int status = 0;
};

// What the run left behind that still runs; only a run that awaits its descendants knows which
// of our children those are.
std::vector<pid_t> leftRunning(const Pumping& run) {
    return run.launch.awaitDescendants ? leftRunning(run.launch, run.child, run.before)
                                       : std::vector<pid_t>();
}

// Ends what a run whose deadline has passed still has running: the program's whole process
// group, what it left behind, and what the launch names to end the rest.
void endTimedOut(const Pumping& run) {
    ::kill(-run.child, SIGKILL);
    for (const pid_t left : leftRunning(run)) {
        ::kill(left, SIGKILL);
        ::waitpid(left, nullptr, 0);
    }
    if (!run.launch.endOnTimeout.empty()) {
        Launch ending;
        ending.argv = run.launch.endOnTimeout;
        ending.env = run.launch.env;
        ending.cwd = run.launch.cwd;
        ending.stdinClosed = true;
        ending.timeout = milliseconds(30000);
        runOnce(ending);
    }
}

// Whether the run still has something to wait for: the program, output that the launch wants
// read to its end, processes that the launch wants ended.
bool stillWaiting(const Pumping& run) {
    if (!run.exited) {
        return true;
    }
    if (run.outcome.timedOut) {
        return false;
    }
    if (run.launch.readUntilClosed && (run.pipes.outOurs >= 0 || run.pipes.errOurs >= 0)) {
        return true;
    }
    return !leftRunning(run).empty();
}

// Waits a moment for the pipes, then feeds and reads what they take and give.
void exchange(Pumping& run) {
    Pipes& pipes = run.pipes;
    std::vector<pollfd> watched;
    if (pipes.stdinOurs >= 0) {
        watched.push_back({pipes.stdinOurs, POLLOUT, 0});
    }
    for (int fd : {pipes.outOurs, pipes.errOurs}) {
        if (fd >= 0) {
            watched.push_back({fd, POLLIN, 0});
        }
    }
    ::poll(watched.data(), watched.size(), 20);
    feed(run.launch, pipes.stdinOurs, run.written);
    if (pipes.outOurs >= 0 && !readStillOpen(pipes.outOurs, run.outcome.out)) {
        closeEnd(pipes.outOurs);
    }
    if (pipes.errOurs >= 0 && !readStillOpen(pipes.errOurs, run.outcome.err)) {
        closeEnd(pipes.errOurs);
    }
}

// Notes the program's end, or ends the run at its deadline.
void checkProgram(Pumping& run) {
    rusage usage{};
    if (!run.exited && ::wait4(run.child, &run.status, WNOHANG, &usage) == run.child) {
        run.exited = true;
        run.outcome.peakMemoryKiB = usage.ru_maxrss;
    }
    if (Clock::now() > run.deadline) {
        endTimedOut(run);
        if (!run.exited) {
            ::wait4(run.child, &run.status, 0, &usage);
            run.exited = true;
            run.outcome.peakMemoryKiB = usage.ru_maxrss;
        }
        run.outcome.timedOut = true;
    }
}

// Feeds the input and collects the output until the program (and what the launch wants waited
// for) has ended, or until the deadline. The program's wait status.
int pump(Pumping& run) {
    for (int fd : {run.pipes.stdinOurs, run.pipes.outOurs, run.pipes.errOurs}) {
        if (fd >= 0) {
            setNonBlocking(fd);
        }
    }
    if (run.launch.input.empty()) {
        closeEnd(run.pipes.stdinOurs);
    }
    while (stillWaiting(run)) {
        exchange(run);
        checkProgram(run);
    }
    return run.status;
}

// Reads what the program left in the pipes and closes ours.
void drain(Pipes& pipes, Outcome& outcome) {
    if (pipes.outOurs >= 0) {
        readStillOpen(pipes.outOurs, outcome.out);
    }
    if (pipes.errOurs >= 0) {
        readStillOpen(pipes.errOurs, outcome.err);
    }
    closeAll(pipes);
}

Outcome runOnce(const Launch& launch) {
    ignoreSigpipe();
    Outcome outcome;
    Pipes pipes;
    outcome.setupError = makePipes(launch, pipes);
    if (!outcome.setupError.empty()) {
        return outcome;
    }
    std::set<pid_t> before;
    if (launch.awaitDescendants) {
        becomeSubreaper();
        before = pidsOf(ownChildren());
    }
    const pid_t child =
        spawn(launch, outcome.setupError, [&] { return arrangeStreams(launch, pipes); });
    closeChildEnds(pipes);
    if (child < 0) {
        closeAll(pipes);
        return outcome;
    }
    outcome.pid = child;
    Pumping pumping{.launch = launch,
                    .child = child,
                    .before = std::move(before),
                    .deadline = Clock::now() + launch.timeout,
                    .pipes = pipes,
                    .outcome = outcome};
    const int status = pump(pumping);
    drain(pipes, outcome);
    recordStatus(status, outcome.exitCode, outcome.signal);
    return outcome;
}

// ---- Retries, for a fault of the surroundings known by name ----

bool failedWithSurroundingsFault(const Launch& launch, const Outcome& outcome) {
    return outcome.exitCode != 0 && !outcome.timedOut && outcome.setupError.empty() &&
           !launch.surroundingsFault.empty() &&
           outcome.err.find(launch.surroundingsFault) != std::string::npos;
}

bool failedSilently(const Outcome& outcome) {
    return (outcome.exitCode > 0 || outcome.signal != 0) && !outcome.timedOut &&
           outcome.setupError.empty() && outcome.out.empty() && outcome.err.empty();
}

// The standard error of the launch run once more with its trace turned on, from the state
// that `restore` puts back.
std::string traceOf(const Launch& launch, const std::function<void()>& restore) {
    restore();
    Launch traced = launch;
    for (const std::string& entry : launch.traceOnSilentFailure) {
        const std::string name = entry.substr(0, entry.find('=') + 1);
        std::erase_if(traced.env, [&](const std::string& e) { return e.starts_with(name); });
        traced.env.push_back(entry);
    }
    const Outcome again = runOnce(traced);
    restore();
    constexpr std::size_t kTail = 4000;
    return again.err.size() > kTail ? again.err.substr(again.err.size() - kTail) : again.err;
}

}  // namespace

Outcome run(const Launch& launch) {
    const std::function<void()> restore = launch.snapshot ? launch.snapshot() : nullptr;
    Outcome outcome = runOnce(launch);
    int retries = 0;
    while (restore && retries + 1 < launch.tries && failedWithSurroundingsFault(launch, outcome)) {
        ++retries;
        countRetry();
        std::cerr << "note: " << launch.argv.back() << " failed with \"" << launch.surroundingsFault
                  << "\"; trying again from the state before it (" << retryCount.total
                  << " retries in this test program)\n";
        restore();
        outcome = runOnce(launch);
    }
    outcome.retries = retries;
    if (restore && !launch.traceOnSilentFailure.empty() && failedSilently(outcome)) {
        outcome.trace = traceOf(launch, restore);
    }
    return outcome;
}

int retriesSoFar() {
    return retryCount.total;
}

std::string describe(const Outcome& outcome) {
    std::string text = "exit code " + std::to_string(outcome.exitCode);
    if (outcome.signal != 0) {
        text += ", signal " + std::to_string(outcome.signal);
    }
    if (outcome.timedOut) {
        text += ", timed out";
    }
    if (outcome.retries != 0) {
        text += ", after " + std::to_string(outcome.retries) + " retries";
    }
    if (!outcome.setupError.empty()) {
        text += ", setup failed: " + outcome.setupError;
    }
    text += "\n--- stdout ---\n" + outcome.out + "\n--- stderr ---\n" + outcome.err;
    if (!outcome.trace.empty()) {
        text += "\n--- the same run traced, for its silent failure ---\n" + outcome.trace;
    }
    return text;
}

}  // namespace mawtest
