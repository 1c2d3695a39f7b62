// Runs on pipes, as the support makes them: the deadline, and the retries for a fault of the
// surroundings known by name.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <thread>

#include "files.h"
#include "launch.h"
#include "run.h"
#include "workspace.h"

namespace mawtest {
namespace {

// A run's deadline ends everything the run still has running, not only the program: here the
// program has ended, but what it left behind holds its output open.
TEST(Run, TheDeadlineEndsWhatTheProgramLeftRunning) {
    const ScopedWorkspace scoped;
    Launch launch = launchOf(scoped.workspace, "/bin/sh");
    launch.argv = {"/bin/sh", "-c", "sleep 60 & echo $!"};
    launch.sandbox = {};
    launch.readUntilClosed = true;
    launch.timeout = milliseconds(1000);
    const Outcome outcome = run(launch);
    EXPECT_TRUE(outcome.timedOut) << describe(outcome);
    const pid_t left = static_cast<pid_t>(std::stol("0" + outcome.out));
    ASSERT_GT(left, 0) << describe(outcome);
    // Killed, and reaped by whoever it was handed to: gone, or at most a zombie for a moment.
    std::string state;
    for (int tries = 0; tries < 100; ++tries) {
        std::ifstream stat("/proc/" + std::to_string(left) + "/stat");
        std::string line;
        std::getline(stat, line);
        state = line.empty() ? "" : line.substr(line.rfind(')') + 2, 1);
        if (state.empty() || state == "Z") {
            break;
        }
        std::this_thread::sleep_for(milliseconds(10));
    }
    EXPECT_TRUE(state.empty() || state == "Z") << "pid " << left << " still runs, state " << state;
}

// A run that fails with the launch's known fault of the surroundings is made again, from the
// state before its first try: here the first try leaves a file behind that a second try must
// not find, and says the known fault.
TEST(Run, ARetryStartsFromTheStateBeforeTheFirstTryAndIsCounted) {
    const ScopedWorkspace scoped;
    const fs::path folder = scoped.workspace.root / "state";
    fs::create_directories(folder);
    Launch launch = launchOf(scoped.workspace, "/bin/sh");
    launch.argv = {"/bin/sh", "-c",
                   "if [ -e tried ]; then echo 'not from a fresh state'; exit 1; fi;"
                   " if [ -e once ]; then echo done; exit 0; fi;"
                   " touch tried; echo 'Inconsistency detected by ld.so' >&2; exit 127"};
    launch.cwd = folder;
    launch.sandbox = {};
    launch.surroundingsFault = "Inconsistency detected by ld.so";
    launch.tries = 3;
    int restored = 0;
    launch.snapshot = [&] {
        return std::function<void()>([&] {
            ++restored;
            fs::remove(folder / "tried");
            writeFile(folder / "once", "");
        });
    };
    const Outcome outcome = run(launch);
    EXPECT_EQ(outcome.exitCode, 0) << describe(outcome);
    EXPECT_EQ(outcome.out, "done\n");
    EXPECT_EQ(outcome.retries, 1);
    EXPECT_EQ(restored, 1);

    // Any other failure is not tried again.
    launch.argv = {"/bin/sh", "-c", "echo 'a fault of the program' >&2; exit 127"};
    const Outcome failed = run(launch);
    EXPECT_EQ(failed.exitCode, 127) << describe(failed);
    EXPECT_EQ(failed.retries, 0);
    EXPECT_EQ(restored, 1);
}

}  // namespace
}  // namespace mawtest
