// Runs on pipes, as the support makes them: the deadline, which ends everything a run started
// and nothing else, and the one rule of retries for a fault of the surroundings known by name.
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "background.h"
#include "files.h"
#include "launch.h"
#include "proc.h"
#include "run.h"
#include "tables.h"
#include "workspace.h"

namespace mawtest {
namespace {

constexpr const char* kFault = "Inconsistency detected by ld.so";

// Whether `pid` still runs: not gone, and not only a zombie, within a second of its killing.
bool stillRuns(pid_t pid) {
    for (int tries = 0; tries < 100; ++tries) {
        ProcessStat stat;
        if (!readStat(processFolder(pid), stat) || stat.state == 'Z') {
            return false;
        }
        std::this_thread::sleep_for(milliseconds(10));
    }
    return true;
}

// The process ids that a run printed, one a line.
std::vector<pid_t> printedPids(const std::string& out) {
    std::vector<pid_t> pids;
    std::istringstream lines(out);
    for (long pid = 0; lines >> pid;) {
        pids.push_back(static_cast<pid_t>(pid));
    }
    return pids;
}

// A shell run outside the fence, in `folder`, with a deadline of a second.
Launch shellRun(const Workspace& workspace, const std::string& script) {
    Launch launch = launchOf(workspace, "/bin/sh");
    launch.argv = {"/bin/sh", "-c", script};
    launch.sandbox = {};
    launch.timeout = milliseconds(1000);
    return launch;
}

// A run's deadline ends everything the run still has running, not only the program: here the
// program has ended, but what it left behind holds its output open, one process in the
// program's process group and one in a session of its own.
TEST(Run, TheDeadlineEndsWhatTheProgramLeftRunning) {
    const ScopedWorkspace scoped;
    Launch launch = shellRun(scoped.workspace, "sleep 60 & echo $!; setsid sleep 60 & echo $!");
    launch.readUntilClosed = true;
    const Outcome outcome = run(launch);
    EXPECT_TRUE(outcome.timedOut) << describe(outcome);
    const std::vector<pid_t> left = printedPids(outcome.out);
    ASSERT_EQ(left.size(), 2U) << describe(outcome);
    for (const pid_t pid : left) {
        EXPECT_FALSE(stillRuns(pid)) << "pid " << pid << " still runs";
    }
}

// A run asked for a fixed address layout starts the program, and what that starts, with the
// kernel's address-space randomization off (ADDR_NO_RANDOMIZE, 0x0040000); a run not asked for
// it leaves the randomization on.
TEST(Run, AFixedAddressLayoutHoldsForTheProgramAndWhatItStarts) {
    const ScopedWorkspace scoped;
    const std::string script = "cat /proc/self/personality; sh -c 'cat /proc/self/personality'";
    Launch fixed = shellRun(scoped.workspace, script);
    fixed.fixedAddressLayout = true;
    const Outcome outcome = run(fixed);
    EXPECT_EQ(outcome.exitCode, 0) << describe(outcome);
    EXPECT_EQ(outcome.out, "00040000\n00040000\n") << describe(outcome);

    Launch randomized = shellRun(scoped.workspace, script);
    randomized.fixedAddressLayout = false;
    const Outcome control = run(randomized);
    EXPECT_EQ(control.out, "00000000\n00000000\n") << describe(control);
}

// And never a server that the suite left running for its tests, though it is the tests' child
// as the run's program is.
TEST(Run, TheDeadlineLeavesTheSuitesServersRunning) {
    const ScopedWorkspace scoped;
    Program server;
    server.argv = {"/bin/sleep", "60"};
    server.cwd = "/";
    Background background = startInBackground(server, false);
    ASSERT_EQ(background.setupError, "");
    Launch launch = shellRun(scoped.workspace, "sleep 60");
    const Outcome outcome = run(launch);
    EXPECT_TRUE(outcome.timedOut) << describe(outcome);
    EXPECT_TRUE(stillRuns(background.pid)) << "the suite's server was ended";
    stop(background);
}

// A run that awaits what its program left running returns only once all of it has ended,
// however it was handed on. Here the program ends at once and leaves a chain of double forks
// behind: each link forks a middle process and ends, the middle process forks the next link and
// ends at once, and the last link writes a file after a pause. Each hand-over is a moment at
// which a read of /proc could see the old link and the middle process gone and the new link not
// yet there; a wait that trusted such a read would return before the file is written. The links
// pause for different times, so that the hand-overs fall at every point of the wait's rounds.
struct DescendantsCase {
    const char* name;
    // A process that the launch does not wait for (its name in unwaitedDescendants) runs below
    // the keeper beside the chain and outlives the run, as Wine's services do.
    bool beside;
};

class AwaitedDescendants : public ::testing::TestWithParam<DescendantsCase> {};

TEST_P(AwaitedDescendants, TheRunReturnsOnlyOnceTheLastOfADoubleForkedChainHasEnded) {
    const ScopedWorkspace scoped;
    const fs::path written = scoped.workspace.root / "written";
    const fs::path lingering = scoped.workspace.root / "lingering";
    fs::copy_file("/bin/sleep", lingering);
    Launch launch =
        shellRun(scoped.workspace,
                 "hop() {"
                 "  if [ \"$1\" -eq 0 ]; then sleep 0.05; echo written > \"$2\"; return; fi;"
                 "  i=0; while [ $i -lt $(( ($1 * 7919 + $3) % 3000 )) ]; do i=$((i + 1)); done;"
                 "  ( hop $(($1 - 1)) \"$2\" \"$3\" & )"
                 "};"
                 " if [ -n \"$4\" ]; then \"$4\" 60 & echo $!; fi;"
                 " ( hop 40 \"$1\" \"$2\" & )");
    launch.argv.insert(launch.argv.end(), {"sh", written.string(), "0", ""});
    if (GetParam().beside) {
        launch.argv.back() = lingering.string();
        launch.unwaitedDescendants = {"lingering"};
    }
    launch.awaitDescendants = true;
    launch.timeout = milliseconds(20000);
    for (int repeat = 0; repeat < 4; ++repeat) {
        launch.argv.at(launch.argv.size() - 2) = std::to_string(repeat * 1237);
        const Outcome outcome = run(launch);
        EXPECT_FALSE(outcome.timedOut) << describe(outcome);
        EXPECT_EQ(readFile(written), "written\n") << "repeat " << repeat;
        for (const pid_t pid : printedPids(outcome.out)) {
            ::kill(pid, SIGKILL);
        }
        fs::remove(written);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, AwaitedDescendants,
                         ::testing::Values(DescendantsCase{"Alone", false},
                                           DescendantsCase{"BesideAProcessNotWaitedFor", true}),
                         ByName());

// A run that fails with the launch's known fault of the surroundings is made again, from the
// state before its first try: here the first try leaves a file behind that a second try must
// not find, and says the known fault.
TEST(Run, ARetryStartsFromTheStateBeforeTheFirstTryAndIsCounted) {
    const ScopedWorkspace scoped;
    const fs::path folder = scoped.workspace.root / "state";
    fs::create_directories(folder);
    Launch launch = shellRun(scoped.workspace,
                             "n=$(($(cat ../count 2>/dev/null || echo 0) + 1)); echo $n > ../count;"
                             " if [ -e tried ]; then echo 'not from a fresh state'; exit 1; fi;"
                             " if [ $n -gt 1 ]; then echo done; exit 0; fi;"
                             " touch tried; echo 'Inconsistency detected by ld.so' >&2; exit 127");
    launch.cwd = folder;
    launch.retry.fault = kFault;
    launch.retry.faultStatus = 127;
    launch.retry.tries = 3;
    launch.retry.restoredFolders = {folder};
    const Outcome outcome = run(launch);
    EXPECT_EQ(outcome.exitCode, 0) << describe(outcome);
    EXPECT_EQ(outcome.out, "done\n");
    EXPECT_EQ(outcome.retries, 1);
    EXPECT_EQ(readFile(scoped.workspace.root / "count"), "2\n");

    // Any other failure is not tried again.
    launch.argv = {"/bin/sh", "-c", "echo 'a fault of the program' >&2; exit 127"};
    const Outcome failed = run(launch);
    EXPECT_EQ(failed.exitCode, 127) << describe(failed);
    EXPECT_EQ(failed.retries, 0);
}

// One row of the rule: what each try does, and what the run must come to.
struct RetryCase {
    const char* name;
    const char* firstTry;  // the shell's commands on the first try
    const char* laterTry;  // and on every later one
    int exitCode;          // of the run's last try
    int retries;           // how many tries were made again
};

class RetryRule : public ::testing::TestWithParam<RetryCase> {};

TEST_P(RetryRule, OnlyTheNamedFaultIsTriedAgainAndEveryRetryIsCounted) {
    const ScopedWorkspace scoped;
    const RetryCase& row = GetParam();
    const std::string script = std::string("n=$(($(cat tries 2>/dev/null || echo 0) + 1));") +
                               " echo $n > tries; if [ $n -eq 1 ]; then " + row.firstTry +
                               "; else " + row.laterTry + "; fi";
    Launch launch = shellRun(scoped.workspace, script);
    launch.retry.fault = kFault;
    launch.retry.faultStatus = 127;
    launch.retry.tries = 3;
    const int retriesBefore = retriesSoFar();
    ::testing::internal::CaptureStderr();
    const Outcome outcome = run(launch);
    const std::string notes = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(outcome.exitCode, row.exitCode) << describe(outcome);
    EXPECT_EQ(outcome.retries, row.retries) << describe(outcome);
    EXPECT_EQ(retriesSoFar() - retriesBefore, row.retries);
    EXPECT_EQ(readFile(scoped.workspace.cwd() / "tries"), std::to_string(row.retries + 1) + "\n");
    // Each retry is said once, naming the program that was run, not the script it was given.
    std::size_t said = 0;
    for (std::size_t at = notes.find("note: /bin/sh failed with"); at != std::string::npos;
         at = notes.find("note: /bin/sh failed with", at + 1)) {
        ++said;
    }
    EXPECT_EQ(said, static_cast<std::size_t>(row.retries)) << notes;
    EXPECT_EQ(notes.find("$(("), std::string::npos) << notes;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RetryRule,
    ::testing::Values(
        RetryCase{"TheNamedFaultOnce", "echo 'Inconsistency detected by ld.so' >&2; exit 127",
                  "exit 0", 0, 1},
        RetryCase{"TheNamedFaultEveryTime", "echo 'Inconsistency detected by ld.so' >&2; exit 127",
                  "echo 'Inconsistency detected by ld.so' >&2; exit 127", 127, 2},
        RetryCase{"TheMessageWithAnotherStatus",
                  "echo 'Inconsistency detected by ld.so' >&2; exit 1", "exit 0", 1, 0},
        RetryCase{"TheStatusWithAnotherMessage", "echo 'a fault of the program' >&2; exit 127",
                  "exit 0", 127, 0},
        RetryCase{"ASilentFailure", "exit 127", "exit 0", 127, 0},
        RetryCase{"TheMessageOnAProgramKilledByASignal",
                  "echo 'Inconsistency detected by ld.so' >&2; kill -KILL $$", "exit 0", -1, 0}),
    ByName());

}  // namespace
}  // namespace mawtest
