// The boundary of a run: a keeper process between the tests and the program, which everything
// the program starts is handed to when its parent ends (the keeper is their subreaper, a
// process group or session of their own notwithstanding). Whatever still runs below the keeper
// is what the run left running, and only that: ending the keeper's descendants ends all the
// run started, and never a server that another run or a suite left running.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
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
// process handed to it, and ends once it has no child left. `setupReportFd`, the program's
// report of its setup, is closed in the keeper.
//
// So the keeper's end is the one exact sign that nothing runs below it any more: whatever a
// process below it starts is its descendant too, and is handed to it when its parent ends, so
// it has a child for as long as anything runs below it. A read of /proc is no such sign: it
// reads one process at a time while processes start and end, and misses a process that starts
// once the read has passed its place (pids wrap around, so a new process may lie before its
// parent), or that it read with the pid of a parent that then ended before it was read.
void enterBoundary(int reportFd, int setupReportFd);

// What runs below `keeper` now as one read of /proc sees it, ended processes (zombies) left out:
// what may be killed, since it surely belongs to the run.
std::vector<pid_t> runningBelow(pid_t keeper);

// What one read of /proc sees below `keeper`, for a wait that must not end too soon.
struct BelowKeeper {
    // Processes that the wait is for: not ended, and not named in `unwaited`. A process whose
    // parent the read cannot find (ended, or its pid already taken by a newer process), and
    // which started no earlier than the keeper, counts too, with everything below it: it may
    // have been handed to the keeper just after it was read.
    std::vector<pid_t> awaited;
    // How many processes named in `unwaited` run below the keeper.
    std::size_t unwaited = 0;
};
// `unwaited` are names of processes as /proc shows them.
BelowKeeper scanBelow(pid_t keeper, const std::vector<std::string>& unwaited);

// Whether the process called `name`, as /proc shows it (the name in its stat, or the file name
// of its command line's first word), is one of `unwaited`: a process that a wait for what a run
// left running does not wait for, such as Wine's services, which outlive a run by design. A
// name followed by digits only is that name too ("wineserver64" for "wineserver").
bool isUnwaited(std::string_view name, const std::vector<std::string>& unwaited);

// One read of /proc in a wait until nothing but unwaited processes runs: `othersFound`, what
// that read found besides them. A read of /proc can miss a process that starts while it reads
// (its parent ending, say), so the wait is over only once two reads in a row, the second begun
// after the first was done, found nothing else; `quietReads` counts them. Whether it is over.
bool quietTwiceInARow(bool othersFound, int& quietReads);

// Kills everything below `keeper` until the keeper has ended of itself (it has no child left),
// or, after a bounded number of rounds, the keeper too; reaps the keeper. Its wait status.
int endBoundary(pid_t keeper);

}  // namespace mawtest
