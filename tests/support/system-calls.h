// Small helpers around the system calls that the support makes: errno's text, non-blocking
// reads of pipes, wait statuses, and the one wait for a process that kills it at a deadline.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace mawtest {

using std::chrono::milliseconds;

// "what: <the text of errno>".
std::string errnoText(const std::string& what);
// Appends what can be read from `fd` (non-blocking) now; whether it is still open (not at its
// end or broken).
bool readStillOpen(int fd, std::string& into);
void setNonBlocking(int fd);
// All that can be read from `fd` (blocking) until its end; `fd` is closed then.
std::string readToEnd(int fd);
// Closes `fd` when it is open and sets it to -1.
void closeEnd(int& fd);
// Makes writes to pipes whose reader has gone fail rather than kill the tests.
void ignoreSigpipe();
// Sets `exitCode` or `signal` from a wait status.
void recordStatus(int status, int& exitCode, int& signal);
// Waits up to `within` for `child` to end, then kills it and waits for that; its wait status.
int waitOrKill(pid_t child, milliseconds within);
}  // namespace mawtest
