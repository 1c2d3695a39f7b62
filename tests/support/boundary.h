// The boundary of a run: a keeper process between the tests and the program, which everything
// the program starts is handed to when its parent ends (the keeper is their subreaper, a
// process group or session of their own notwithstanding). Whatever still runs below the keeper
// is what the run left running, and only that: ending the keeper's descendants ends all the
// run started, and never a server that another run or a suite left running.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace mawtest {

// What the keeper says on its report pipe: first the program's process id, then, once the
// program has ended, its wait status and peak memory.
struct BoundaryReport {
    bool ended = false;
    pid_t program = -1;
    int status = 0;
    long peakMemoryKiB = 0;
};

// Run in the forked child that is to become the program: it forks the program, which returns
// from here, while the child stays behind as the keeper, reports on `reportFd`, reaps every
// process handed to it, and ends once nothing is left. `setupReportFd`, the program's report of
// its setup, is closed in the keeper.
void enterBoundary(int reportFd, int setupReportFd);

// What runs below `keeper` now, ended processes (zombies) and processes whose name (as /proc
// shows it) is in `unwaited` left out.
std::vector<pid_t> runningBelow(pid_t keeper, const std::vector<std::string>& unwaited = {});
// Kills everything below `keeper`, and then the keeper, and reaps the keeper. Its wait status.
int endBoundary(pid_t keeper);

}  // namespace mawtest
