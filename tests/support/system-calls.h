// Small helpers around the system calls that the support makes: errno's text, non-blocking
// reads of pipes, wait statuses, and the one wait for a process that kills it at a deadline.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mawtest {

using std::chrono::milliseconds;

// "what: <the text of errno>".
std::string errnoText(const std::string& what);
// Appends what can be read from `fd` (non-blocking) now; whether it is still open (not at its
// end or broken).
bool readStillOpen(int fd, std::string& into);
void setNonBlocking(int fd);
// Closes `fd` when it is open and sets it to -1.
void closeEnd(int& fd);
// Makes writes to pipes whose reader has gone fail rather than kill the tests.
void ignoreSigpipe();
// Sets `exitCode` or `signal` from a wait status.
void recordStatus(int status, int& exitCode, int& signal);
// Waits up to `within` for `child` to end, then kills it and waits for that; its wait status.
int waitOrKill(pid_t child, milliseconds within);
// The processes that /proc lists now: each one's id and its folder there.
struct ListedProcess {
    pid_t pid = 0;
    std::filesystem::path folder;
};
std::vector<ListedProcess> listedProcesses();
// The file that the thread whose /proc folder is `task` (a process's own, or one of its
// task/<id>) is in the call numbered `call` on, by the descriptor that is the call's first
// argument; empty when the thread is in no such call.
std::filesystem::path fileOfCall(const std::filesystem::path& task, long call);

// How many user ids the user namespace of this process maps (/proc/self/uid_map): the whole
// range of 32-bit ids in the initial namespace, one in an unprivileged fence.
unsigned long mappedUserIds();
// How many threads this process has now (/proc/self/task).
std::size_t threadsOfThisProcess();
// The signals that the thread whose /proc folder is `task` blocks (SigBlk in its status), signal
// n at bit n - 1; none when it cannot be read.
std::optional<std::uint64_t> blockedSignals(const std::filesystem::path& task);
// Whether the thread whose /proc folder is `task` is stopped by its tracer ('t' in its stat).
bool inTracingStop(const std::filesystem::path& task);
// A thread that is stopped by its tracer in a call whose first argument, a descriptor, is open
// on a file in a folder: the thread's /proc folder, its process, the call and the file.
struct HeldThread {
    std::filesystem::path task;
    pid_t pid = 0;
    long call = -1;
    int descriptor = -1;
    std::filesystem::path file;
};
// Whether the process `pid` descends from `ancestor` (its parent, its parent's parent...), as
// /proc/<pid>/stat gives each one's parent now.
bool descendsFrom(pid_t pid, pid_t ancestor);
// The threads, of every process that /proc lists, held so now. The file is the path that the
// descriptor's link shows (/proc/<pid>/fd/<n>): in the mount namespace of the process.
std::vector<HeldThread> heldThreads();
// Whether `held`'s descriptor is open on the file that the folder held open as `folder` holds
// under the same name now: the same file to the kernel, whatever mount namespace `held` is in.
bool heldOnEntryOf(const HeldThread& held, int folder);
// Those of them held on a file in `folder` (a canonical path).
std::vector<HeldThread> heldOnFilesIn(const std::filesystem::path& folder);

}  // namespace mawtest
