#include "tracing.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <thread>

#include "launch.h"
#include "proc.h"
#include "system-calls.h"

namespace mawtest {
namespace {

namespace fs = std::filesystem;

// strace as CMake found it (MAWQUIZ_STRACE, tests/cmake/support.cmake), or empty.
fs::path straceProgram() {
    return MAWQUIZ_STRACE;
}

// The process (its id) below this one, one of whose threads strace holds at the entry of the
// call numbered `call`, on a descriptor open on a file in `folder`; -1 when none is. Only a
// process below this one is this test's: tests that run side by side may each hold a program
// whose own namespace shows the same folder at the same path (/root/Desktop, say).
pid_t heldAtCall(long call, const fs::path& folder) {
    for (const HeldThread& held : heldOnFilesIn(folder)) {
        if (held.call == call && descendsFrom(held.pid, ::getpid())) {
            return held.pid;
        }
    }
    return -1;
}

}  // namespace

std::string straceUnavailable() {
    static const std::string reason = [] {
        const fs::path strace = straceProgram();
        if (strace.empty()) {
            return std::string("strace was not found when configuring (apt-get install strace)");
        }
        // A container or a Yama setting may forbid tracing altogether.
        const std::string probe = strace.string() + " -qq -o /dev/null -e trace=none /bin/true";
        if (std::system((probe + " >/dev/null 2>&1").c_str()) != 0) {
            return std::string("strace cannot trace a program here: " + probe + " failed");
        }
        return std::string();
    }();
    return reason;
}

Launch traced(Launch launch, const std::vector<std::string>& options, const fs::path& record) {
    std::vector<std::string> argv = {straceProgram().string(), "-qq", "-o",
                                     record.empty() ? "/dev/null" : record.string()};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("--");
    argv.insert(argv.end(), launch.argv.begin(), launch.argv.end());
    launch.argv = std::move(argv);
    // LeakSanitizer traces the process at its end to look for leaks, which a process that is
    // traced already cannot be: in a sanitized build that check would fail every run.
    setEnvironment(launch, "ASAN_OPTIONS", "detect_leaks=0");
    return launch;
}

Launch injectedAt(Launch launch, const std::string& call, int when, const std::string& action,
                  std::vector<std::string> options) {
    options.insert(options.end(),
                   {"-e", "trace=" + call, "-e",
                    "inject=" + call + ":" + action + ":when=" + std::to_string(when)});
    return traced(std::move(launch), options);
}

Program attachedTracer(pid_t tid, const std::string& call, int when, const std::string& action) {
    Program tracer;
    tracer.argv = {straceProgram().string(),
                   "-qq",
                   "-o",
                   "/dev/null",
                   "-e",
                   "trace=" + call,
                   "-e",
                   "inject=" + call + ":" + action + ":when=" + std::to_string(when),
                   "-p",
                   std::to_string(tid)};
    tracer.env = {"PATH=/usr/local/bin:/usr/bin:/bin"};
    tracer.cwd = "/";
    return tracer;
}

std::vector<std::string> recordedCalls(const fs::path& record) {
    std::vector<std::string> calls;
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) {
        calls.push_back(line);
    }
    return calls;
}

int flushOfFileWith(const std::vector<std::string>& calls, std::string_view text) {
    const std::string firstLine(text.substr(0, text.find('\n')));
    std::string file;
    int fsyncs = 0;
    for (const std::string& line : calls) {
        const std::size_t open = line.find('(');
        if ((line.starts_with("write(") || line.starts_with("pwrite64(")) &&
            line.find(firstLine) != std::string::npos) {
            file = line.substr(open + 1, line.find(',') - open - 1);
        } else if (line.starts_with("fsync(")) {
            ++fsyncs;
            if (!file.empty() && line.starts_with("fsync(" + file + ")")) {
                return fsyncs;
            }
        }
    }
    return 0;
}

int flushOfFileWith(const Launch& launch, std::string_view text, const fs::path& record) {
    const Outcome saved = run(traced(launch, {"-e", "trace=fsync,write,pwrite64"}, record));
    return saved.exitCode == 0 ? flushOfFileWith(recordedCalls(record), text) : 0;
}

HeldRun actedWhileHeld(const Launch& launch, long call, const fs::path& folder,
                       const std::function<bool(pid_t)>& act) {
    std::error_code error;
    const fs::path where = fs::weakly_canonical(folder, error);
    std::atomic<bool> over{false};
    std::atomic<bool> acted{false};
    // Bounded by the run's own deadline: the watch ends when the run has ended.
    std::thread watch([&] {
        while (!over) {
            const pid_t held = heldAtCall(call, where);
            if (held > 0) {
                acted = act(held);
                return;
            }
            std::this_thread::sleep_for(milliseconds(5));
        }
    });
    HeldRun result;
    result.outcome = run(launch);
    over = true;
    watch.join();
    result.acted = acted;
    return result;
}

HeldRun signalledWhileHeld(const Launch& launch, long call, const fs::path& folder, int signal) {
    return actedWhileHeld(launch, call, folder,
                          [signal](pid_t held) { return ::kill(held, signal) == 0; });
}

}  // namespace mawtest
