// What the kernel's /proc tells of processes, read in this one place: the processes listed now,
// a process's or thread's stat (its parent, state, name and start), the system call it is in,
// its environment, command line and tracer, and the processes whose environment holds an entry.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mawtest {

// The folder of `pid` in /proc.
std::filesystem::path processFolder(pid_t pid);

// The processes that /proc lists now: each one's id and its folder there.
struct ListedProcess {
    pid_t pid = 0;
    std::filesystem::path folder;
};
std::vector<ListedProcess> listedProcesses();
// The threads of the process whose folder is `process`: each one's folder (task/<id>).
std::vector<std::filesystem::path> threadFolders(const std::filesystem::path& process);

// A process's or thread's stat: its parent, its state ('R', 'S', 't' for a tracing stop, 'Z'
// once ended...), its name and when it started.
struct ProcessStat {
    pid_t pid = 0;
    pid_t parent = 0;
    char state = '?';
    std::string name;
    unsigned long long started = 0;  // in clock ticks since the system booted
};
// The stat of the process or thread whose folder is `folder`; false when it has gone.
bool readStat(const std::filesystem::path& folder, ProcessStat& stat);
// The stat of every process listed now that has not gone while it was read.
std::vector<ProcessStat> allProcessStats();

// The system call that the thread whose folder is `task` (a process's own, or one of its
// task/<id>) is in, by its number, and its first argument; false when it is in none (it runs,
// or has gone).
struct CurrentCall {
    long number = -1;
    unsigned long long firstArgument = 0;
};
bool readCall(const std::filesystem::path& task, CurrentCall& call);
// Whether `pid` is in the call numbered `number` with `firstArgument` as its first argument.
bool inCall(pid_t pid, long number, unsigned long long firstArgument);
// The file that the thread whose folder is `task` is in the call numbered `number` on, by the
// descriptor that is the call's first argument; empty when the thread is in no such call.
std::filesystem::path fileOfCall(const std::filesystem::path& task, long number);

// The environment and the command line of the process whose folder is `folder`, word by word;
// nothing once it has gone.
std::vector<std::string> environmentOf(const std::filesystem::path& folder);
std::vector<std::string> commandLineOf(const std::filesystem::path& folder);
// The tracer of `pid`, or 0 when none traces it (or it has gone).
pid_t tracerOf(pid_t pid);

// The processes whose environment holds `entry` ("WINEPREFIX=/some/prefix"), each with the
// first word of its command line.
struct CommandedProcess {
    pid_t pid = 0;
    std::string command;
    // The file name of `command`, after its last '/' or '\'.
    std::string fileName() const;
};
std::vector<CommandedProcess> processesWithEnvironment(std::string_view entry);

// How many user ids the user namespace of this process maps (/proc/self/uid_map): the whole
// range of 32-bit ids in the initial namespace, one in an unprivileged fence.
unsigned long mappedUserIds();
// How many threads this process has now (/proc/self/task).
std::size_t threadsOfThisProcess();
// Whether the process `pid` descends from `ancestor` (its parent, its parent's parent...), as
// the stat of each gives its parent now.
bool descendsFrom(pid_t pid, pid_t ancestor);
// The signals that the thread whose folder is `task` blocks (SigBlk in its status), signal n at
// bit n - 1; none when it cannot be read.
std::optional<std::uint64_t> blockedSignals(const std::filesystem::path& task);

// A thread that its tracer holds in a call ('t' in its stat) whose first argument is a
// descriptor open on a file: the thread's folder, its process, the call, the descriptor and the
// file as the descriptor's link shows it (in the mount namespace of the process).
struct HeldThread {
    std::filesystem::path task;
    pid_t pid = 0;
    long call = -1;
    int descriptor = -1;
    std::filesystem::path file;
};
// The threads, of every process listed now, held so.
std::vector<HeldThread> heldThreads();
// Those of them held on a file in `folder` (a canonical path, as the process sees it).
std::vector<HeldThread> heldOnFilesIn(const std::filesystem::path& folder);
// Whether `held`'s descriptor is open on the file that the folder held open as `folder` holds
// under the same name now: the same file to the kernel, whatever mount namespace `held` is in.
bool heldOnEntryOf(const HeldThread& held, int folder);

}  // namespace mawtest
