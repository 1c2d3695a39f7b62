// Runs under strace: a program's system calls recorded, and one of them made to fail, delayed or
// met with a signal at a named call, so that a test catches the program at that very step
// without a race.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "run.h"

namespace mawtest {

// Why strace cannot trace a program on this machine (not installed, or tracing not allowed);
// empty when it can.
std::string straceUnavailable();

// `launch` run under strace with `options` (its -e expressions, say), strace's own record of
// the calls going to `record` (nothing when empty). Under Wine only the program's own process
// is traced, not the Wine server that it may start.
Launch traced(Launch launch, const std::vector<std::string>& options,
              const std::filesystem::path& record = {});

// `launch` run under strace with the `when`th call of `call` (counted from 1, as strace's when=
// counts them) met with `action` ("error=EIO", "signal=SIGTERM", a delay after it...), only that
// call traced. `options` come first: a -P that narrows the calls to those on a path, say.
Launch injectedAt(Launch launch, const std::string& call, int when, const std::string& action,
                  std::vector<std::string> options = {});

// strace attached to the running thread `tid` alone, not to the threads that it starts, with its
// `when`th call of `call` from now on met with `action`: a program to start in the background
// (background.h), which ends when the thread's process does.
Program attachedTracer(pid_t tid, const std::string& call, int when, const std::string& action);

// The calls that a traced run recorded, one a line as strace writes them.
std::vector<std::string> recordedCalls(const std::filesystem::path& record);

// Which fsync of a traced run (counted from 1 among its fsync calls, as strace's when= counts
// them) flushed the file that `text` was written to (its first line, as a write or pwrite64 shows
// it); 0 when none did. The run is traced with -e trace=fsync,write,pwrite64.
int flushOfFileWith(const std::vector<std::string>& calls, std::string_view text);

// The same for `launch`, run traced so, its record kept at `record`; 0 also when the run did not
// end with status 0.
int flushOfFileWith(const Launch& launch, std::string_view text,
                    const std::filesystem::path& record);

// A run during which something was done to the program or its files (a signal to its whole
// process, as kill(2) sends it, say) once one of its threads was held by strace at the entry of
// a call on a file in `folder`.
struct HeldRun {
    Outcome outcome;
    bool acted = false;  // the held call was seen, and what was to be done then was done
};

// Runs `launch` (traced with a call held at its entry: a delay_enter that injectedAt sets) and,
// from beside it, sends `signal` to the program's process once one of its threads stops at the
// entry of the call numbered `call` (SYS_fsync, say) whose first argument, a descriptor, is open
// on a file in `folder`. A signal to the process is not handed to a thread that strace holds: a
// thread of the program that runs takes it, while the held thread stays where it is.
HeldRun signalledWhileHeld(const Launch& launch, long call, const std::filesystem::path& folder,
                           int signal);
// The same, with `act` called, once, with the program's process id in place of the signal; it
// says whether it did what it was for.
HeldRun actedWhileHeld(const Launch& launch, long call, const std::filesystem::path& folder,
                       const std::function<bool(pid_t)>& act);

}  // namespace mawtest
