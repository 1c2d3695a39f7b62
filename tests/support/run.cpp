#include "run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>
#include <map>

#include <gtest/gtest.h>

#include "boundary.h"
#include "coverage.h"
#include "output-record.h"
#include "snapshot.h"
#include "system-calls.h"

namespace mawtest {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The runs made again: in this test program, and in the test that runs now.
struct RetryCount {
    std::map<std::string, int, std::less<>> byFault;
    const ::testing::TestInfo* test = nullptr;
    int inTest = 0;
};
RetryCount retryCount;

// Counts one retry, and shows the test's count so far in its result, as the property "retries".
void countRetry(const std::string& fault) {
    ++retryCount.byFault[fault];
    const ::testing::TestInfo* now = ::testing::UnitTest::GetInstance()->current_test_info();
    if (now != retryCount.test) {
        retryCount.test = now;
        retryCount.inTest = 0;
    }
    ++retryCount.inTest;
    ::testing::Test::RecordProperty("retries", retryCount.inTest);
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

// A run once made: its outcome, and its keeper when that still runs (what the program left
// running is below it).
struct Made {
    Outcome outcome;
    pid_t keeper = -1;
};

Made runOnce(const Launch& launch);

// Keepers that still ran when their run returned, reaped once they have ended.
std::vector<pid_t> pendingKeepers;

void reapEndedKeepers() {
    std::erase_if(pendingKeepers,
                  [](pid_t keeper) { return ::waitpid(keeper, nullptr, WNOHANG) != 0; });
}

// A run's keeper that still runs is reaped later, once it has ended.
void leaveRunning(pid_t keeper) {
    if (keeper > 0) {
        pendingKeepers.push_back(keeper);
    }
}

// Runs the launch's `endOnTimeout`, with its environment.
void endOutsideBoundary(const Launch& launch) {
    if (launch.endOnTimeout.empty()) {
        return;
    }
    Launch ending;
    ending.argv = launch.endOnTimeout;
    ending.env = launch.env;
    ending.cwd = launch.cwd;
    ending.stdinClosed = true;
    ending.timeout = milliseconds(30000);
    leaveRunning(runOnce(ending).keeper);
}

// Where a run stands while its pipes are pumped.
struct Pumping {
    const Launch& launch;
    pid_t keeper;
    int report;  // the keeper's report pipe, ours; -1 once it is at its end
    Clock::time_point deadline;
    Pipes& pipes;
    Outcome& outcome;
    std::size_t written = 0;
    bool exited = false;
    bool keeperReaped = false;
    int status = 0;
    int emptyScans = 0;  // reads of /proc in a row that found nothing the run waits for
};

// Takes what the keeper has reported: the program's process id, and its end.
void readReports(Pumping& run) {
    BoundaryReport report;
    while (run.report >= 0) {
        const ssize_t n = ::read(run.report, &report, sizeof report);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n != static_cast<ssize_t>(sizeof report)) {
            if (n == 0 || (n < 0 && errno != EAGAIN)) {
                closeEnd(run.report);
            }
            return;
        }
        run.outcome.pid = report.program;
        if (report.ended) {
            run.exited = true;
            run.status = report.status;
            run.outcome.peakMemoryKiB = report.peakMemoryKiB;
        }
    }
}

// A keeper that ended before it reported the program's end (it could not start it, or the
// deadline killed it): its own status stands for the program's.
void noteKeeperEnd(Pumping& run, int keeperStatus) {
    run.keeperReaped = true;
    readReports(run);
    if (!run.exited) {
        run.exited = true;
        run.status = keeperStatus;
    }
}

// Whether the run has left something running that the launch waits for, once its program has
// ended. The keeper's end says so exactly (boundary.h): while it runs, something runs below it.
// Only where the launch does not wait for some of what may run below the keeper (Wine's
// services) is /proc read instead, and then only while such a process runs below the keeper
// (else the keeper is about to end): two reads in a row, the second begun after the first was
// done, must each find nothing else, each counting every process that it cannot place.
bool leftRunning(Pumping& run) {
    if (!run.launch.awaitDescendants || run.keeperReaped) {
        return false;
    }
    if (::waitpid(run.keeper, nullptr, WNOHANG) == run.keeper) {
        run.keeperReaped = true;
        return false;
    }
    if (run.launch.unwaitedDescendants.empty()) {
        return true;
    }
    const BelowKeeper below = scanBelow(run.keeper, run.launch.unwaitedDescendants);
    if (below.unwaited == 0) {
        // Nothing but what the run waits for can be below the keeper: its end will say.
        run.emptyScans = 0;
        return true;
    }
    return !quietTwiceInARow(!below.awaited.empty(), run.emptyScans);
}

// Ends what a run still has running: everything in its boundary, below `keeper` (none when
// that has ended, -1), and what the launch names to end the rest. The keeper's wait status.
int endLeftRunning(const Launch& launch, pid_t keeper) {
    // Not the process group first: the keeper is in it, and what ran below a keeper that has
    // ended would be handed out of the boundary.
    const int status = keeper > 0 ? endBoundary(keeper) : 0;
    endOutsideBoundary(launch);
    return status;
}

// Whether the run still has something to wait for: the program, output that the launch wants
// read to its end, processes that the launch wants ended.
bool stillWaiting(Pumping& run) {
    if (!run.exited) {
        return true;
    }
    if (run.outcome.timedOut) {
        return false;
    }
    if (run.launch.readUntilClosed && (run.pipes.outOurs >= 0 || run.pipes.errOurs >= 0)) {
        return true;
    }
    return leftRunning(run);
}

// Waits a moment for the pipes, then feeds and reads what they take and give.
void exchange(Pumping& run) {
    Pipes& pipes = run.pipes;
    std::vector<pollfd> watched;
    if (pipes.stdinOurs >= 0) {
        watched.push_back({pipes.stdinOurs, POLLOUT, 0});
    }
    for (int fd : {pipes.outOurs, pipes.errOurs, run.report}) {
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
    readReports(run);
    int keeperStatus = 0;
    if (!run.exited && run.report < 0 && ::waitpid(run.keeper, &keeperStatus, 0) == run.keeper) {
        noteKeeperEnd(run, keeperStatus);
    }
    if (Clock::now() > run.deadline) {
        noteKeeperEnd(run, endLeftRunning(run.launch, run.keeper));
        run.outcome.timedOut = true;
    }
}

// Feeds the input and collects the output until the program (and what the launch wants waited
// for) has ended, or until the deadline. The program's wait status.
int pump(Pumping& run) {
    for (int fd : {run.pipes.stdinOurs, run.pipes.outOurs, run.pipes.errOurs, run.report}) {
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

// The keeper of a run that has returned: reaped when it has ended, else still running.
pid_t keeperLeft(const Pumping& run) {
    if (run.keeperReaped || ::waitpid(run.keeper, nullptr, WNOHANG) == run.keeper) {
        return -1;
    }
    return run.keeper;
}

Made runOnce(const Launch& launch) {
    ignoreSigpipe();
    reapEndedKeepers();
    Made made;
    Outcome& outcome = made.outcome;
    Pipes pipes;
    int report[2] = {-1, -1};
    outcome.setupError = makePipes(launch, pipes);
    if (outcome.setupError.empty() && ::pipe2(report, O_CLOEXEC) != 0) {
        outcome.setupError = errnoText("pipe2");
        closeAll(pipes);
    }
    if (!outcome.setupError.empty()) {
        return made;
    }
    Program program = launch;
    program.boundaryReport = report[1];
    const pid_t keeper =
        spawn(program, outcome.setupError, [&] { return arrangeStreams(launch, pipes); });
    closeChildEnds(pipes);
    ::close(report[1]);
    if (keeper < 0) {
        closeAll(pipes);
        ::close(report[0]);
        return made;
    }
    Pumping pumping{.launch = launch,
                    .keeper = keeper,
                    .report = report[0],
                    .deadline = Clock::now() + launch.timeout,
                    .pipes = pipes,
                    .outcome = outcome};
    const int status = pump(pumping);
    drain(pipes, outcome);
    closeEnd(pumping.report);
    recordStatus(status, outcome.exitCode, outcome.signal);
    made.keeper = keeperLeft(pumping);
    return made;
}

// ---- Retries, for a fault of the surroundings known by name ----

// The one rule of retries: a run is made again only when it failed with the launch's known
// fault of the surroundings, its exit status and its message both, in a run that started and
// ended of itself. A silent failure, the message with another status, a status without the
// message: each is the program's, never retried.
bool failedWithSurroundingsFault(const Launch& launch, const Outcome& outcome) {
    return !launch.retry.fault.empty() && outcome.signal == 0 &&
           outcome.exitCode == launch.retry.faultStatus && !outcome.timedOut &&
           outcome.setupError.empty() && outcome.err.find(launch.retry.fault) != std::string::npos;
}

bool failedSilently(const Outcome& outcome) {
    return (outcome.exitCode > 0 || outcome.signal != 0) && !outcome.timedOut &&
           outcome.setupError.empty() && outcome.out.empty() && outcome.err.empty();
}

// The folders of a launch as they are now, and what puts them back so.
std::function<void()> keepFolders(const Launch& launch) {
    std::vector<FolderSnapshot> taken;
    for (const fs::path& folder : launch.retry.restoredFolders) {
        taken.push_back(takeSnapshot(folder));
    }
    return [taken] {
        for (const FolderSnapshot& snapshot : taken) {
            restore(snapshot);
        }
    };
}

// How notes name the program of `launch`.
std::string programName(const Launch& launch) {
    return launch.programName.empty() ? launch.argv.at(0) : launch.programName;
}

// Says a retry on the test's standard error, and counts it.
void noteRetry(const Launch& launch) {
    countRetry(launch.retry.fault);
    noteCoverageRetry(launch.retry.fault);
    std::cerr << "note: " << programName(launch) << " failed with \"" << launch.retry.fault
              << "\"; trying again from the state before it (" << retriesSoFar()
              << " retries in this test program)\n";
}

// The standard error of the launch run once more with its trace turned on, from the state
// that `restore` puts back.
std::string traceOf(const Launch& launch, const std::function<void()>& restore) {
    restore();
    Launch traced = launch;
    for (const std::string& entry : launch.retry.traceOnSilentFailure) {
        const std::string name = entry.substr(0, entry.find('=') + 1);
        std::erase_if(traced.env, [&](const std::string& e) { return e.starts_with(name); });
        traced.env.push_back(entry);
    }
    const Made again = runOnce(traced);
    leaveRunning(again.keeper);
    restore();
    constexpr std::size_t kTail = 4000;
    const std::string& err = again.outcome.err;
    return err.size() > kTail ? err.substr(err.size() - kTail) : err;
}

}  // namespace

Outcome run(const Launch& launch) {
    const std::function<void()> restore = keepFolders(launch);
    Made made = runOnce(launch);
    int retries = 0;
    while (retries + 1 < launch.retry.tries && failedWithSurroundingsFault(launch, made.outcome)) {
        ++retries;
        noteRetry(launch);
        endLeftRunning(launch, made.keeper);
        restore();
        made = runOnce(launch);
    }
    leaveRunning(made.keeper);
    Outcome outcome = std::move(made.outcome);
    outcome.retries = retries;
    if (!outcome.setupError.empty()) {
        // Said on the test's output whatever the test checks of the run: its exit status alone
        // (127) would not tell why nothing ran.
        std::cerr << "note: " << programName(launch) << " was not started: " << outcome.setupError
                  << "\n";
    }
    if (!launch.retry.traceOnSilentFailure.empty() && failedSilently(outcome)) {
        outcome.trace = traceOf(launch, restore);
    }
    recordOutput(launch.argv, launch.env, outcome.out, outcome.err);
    return outcome;
}

int retriesSoFar() {
    int total = 0;
    for (const auto& [fault, retries] : retryCount.byFault) {
        total += retries;
    }
    return total;
}

int retriesSoFar(std::string_view fault) {
    const auto found = retryCount.byFault.find(fault);
    return found == retryCount.byFault.end() ? 0 : found->second;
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
