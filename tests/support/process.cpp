#include "process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

namespace mawtest {
namespace {

using Clock = std::chrono::steady_clock;

std::string errnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

bool writeWhole(const std::filesystem::path& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

bool isInside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    const std::filesystem::path relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

// ---- Entering a sandbox, in the child: each step returns what failed, or empty ----

namespace fs = std::filesystem;

// A folder that the home mount would hide, held open to be mounted again at its own path.
struct KeptFolder {
    fs::path path;
    int fd = -1;
};

// As root, a private mount namespace. Otherwise a user namespace of our own gives the rights for
// the mounts, and maps the wanted user id onto ours.
std::string enterNamespaces(const Sandbox& sandbox, bool privateMounts) {
    const uid_t outerUid = ::getuid();
    const gid_t outerGid = ::getgid();
    if (::geteuid() == 0) {
        if (privateMounts && ::unshare(CLONE_NEWNS) != 0) {
            return errnoText("unshare(CLONE_NEWNS)");
        }
        return {};
    }
    if (::unshare(CLONE_NEWUSER | (privateMounts ? CLONE_NEWNS : 0)) != 0) {
        return errnoText("unshare(CLONE_NEWUSER)");
    }
    const uid_t innerUid = sandbox.uid.value_or(outerUid);
    if (!writeWhole("/proc/self/setgroups", "deny") ||
        !writeWhole("/proc/self/uid_map",
                    std::to_string(innerUid) + " " + std::to_string(outerUid) + " 1") ||
        !writeWhole("/proc/self/gid_map",
                    std::to_string(outerGid) + " " + std::to_string(outerGid) + " 1")) {
        return errnoText("writing the user namespace's id maps");
    }
    return {};
}

// The real path of the home folder that the sandbox replaces, in `home`. Asked for and not to be
// had, it is an error: the program must never run against the real home instead.
std::string homeToReplace(const Sandbox& sandbox, fs::path& home) {
    if (sandbox.homeReplacement.empty()) {
        return {};
    }
    if (sandbox.accountHome.empty()) {
        return "a home replacement is asked for, but no account home to put it over";
    }
    std::error_code error;
    home = fs::weakly_canonical(sandbox.accountHome, error);
    if (error || home.empty() || !home.is_absolute()) {
        return "cannot resolve the account home " + sandbox.accountHome.string() + ": " +
               (error ? error.message() : "no absolute path");
    }
    return {};
}

// Opens the kept folders that lie inside `home`, so that they can be mounted again at their own
// paths once the home mount hides them.
std::string holdKeptFolders(const Sandbox& sandbox, const fs::path& home,
                            std::vector<KeptFolder>& kept) {
    if (home.empty()) {
        return {};
    }
    for (const auto& folder : sandbox.keep) {
        std::error_code error;
        const fs::path real = fs::weakly_canonical(folder, error);
        if (error) {
            return "cannot resolve the kept folder " + folder.string() + ": " + error.message();
        }
        if (isInside(real, home)) {
            const int fd = ::open(real.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) {
                return errnoText("opening " + real.string());
            }
            kept.push_back({real, fd});
        }
    }
    return {};
}

std::string mountAccountDatabase(const Sandbox& sandbox) {
    if (!sandbox.passwd.empty() &&
        ::mount(sandbox.passwd.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0) {
        return errnoText("mounting " + sandbox.passwd.string() + " over /etc/passwd");
    }
    return {};
}

std::string mountHome(const Sandbox& sandbox, const fs::path& home) {
    if (!home.empty() && ::mount(sandbox.homeReplacement.c_str(), home.c_str(), nullptr,
                                 MS_BIND | MS_REC, nullptr) != 0) {
        return errnoText("mounting " + sandbox.homeReplacement.string() + " over " + home.string());
    }
    return {};
}

std::string remountKeptFolders(const std::vector<KeptFolder>& kept) {
    for (const KeptFolder& folder : kept) {
        std::error_code ignored;
        fs::create_directories(folder.path, ignored);
        const std::string source = "/proc/self/fd/" + std::to_string(folder.fd);
        if (::mount(source.c_str(), folder.path.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
            return errnoText("keeping " + folder.path.string() + " reachable");
        }
        ::close(folder.fd);
    }
    return {};
}

std::string makeReadOnly(const Sandbox& sandbox) {
    for (const auto& folder : sandbox.readOnly) {
        if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) !=
                0) {
            return errnoText("making " + folder.string() + " read-only");
        }
    }
    return {};
}

// As root, the user id itself; without root the user namespace has mapped it already.
std::string changeUser(const Sandbox& sandbox, uid_t outerUid) {
    if (sandbox.uid && ::geteuid() == 0 && outerUid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(*sandbox.uid)) != 0 ||
            ::setuid(*sandbox.uid) != 0) {
            return errnoText("changing to user id " + std::to_string(*sandbox.uid));
        }
    }
    return {};
}

// Everything that happens in the private mount namespace, in its order: the kept folders held
// open, the account database and the home mounted, the kept folders mounted again, the
// read-only folders.
std::string mountPrivately(const Sandbox& sandbox, const fs::path& home) {
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return errnoText("making / private");
    }
    std::vector<KeptFolder> kept;
    if (std::string failure = holdKeptFolders(sandbox, home, kept); !failure.empty()) {
        return failure;
    }
    if (std::string failure = mountAccountDatabase(sandbox); !failure.empty()) {
        return failure;
    }
    if (std::string failure = mountHome(sandbox, home); !failure.empty()) {
        return failure;
    }
    if (std::string failure = remountKeptFolders(kept); !failure.empty()) {
        return failure;
    }
    return makeReadOnly(sandbox);
}

// Fences the child off as `sandbox` asks. Returns what failed, or empty.
std::string enterSandbox(const Sandbox& sandbox) {
    const bool privateMounts = !sandbox.homeReplacement.empty() || !sandbox.passwd.empty();
    if (!privateMounts && !sandbox.uid) {
        return {};
    }
    const uid_t outerUid = ::getuid();
    fs::path home;
    if (std::string failure = homeToReplace(sandbox, home); !failure.empty()) {
        return failure;
    }
    if (std::string failure = enterNamespaces(sandbox, privateMounts); !failure.empty()) {
        return failure;
    }
    if (privateMounts) {
        if (std::string failure = mountPrivately(sandbox, home); !failure.empty()) {
            return failure;
        }
    }
    return changeUser(sandbox, outerUid);
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (auto& text : strings) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

// Run in the child once its standard streams are in place: enters the sandbox and starts the
// program. Reports a failure on `errorPipe` and never returns.
[[noreturn]] void becomeProgram(const Program& program, int errorPipe) {
    std::string failure = enterSandbox(program.sandbox);
    if (failure.empty() && !program.cwd.empty() && ::chdir(program.cwd.c_str()) != 0) {
        failure = errnoText("chdir " + program.cwd.string());
    }
    if (failure.empty()) {
        ::signal(SIGPIPE, SIG_DFL);
        std::vector<std::string> argv = program.argv;
        std::vector<std::string> env = program.env;
        ::execve(argv.at(0).c_str(), pointers(argv).data(), pointers(env).data());
        failure = errnoText("execve " + program.argv.at(0));
    }
    [[maybe_unused]] const auto written = ::write(errorPipe, failure.data(), failure.size());
    ::_exit(127);
}

// Waits for the child's report: empty once it started the program. The pipe closes when the
// child starts the program or ends; a child stuck before that is given up on.
std::string readSetupReport(int errorPipe) {
    std::string report;
    char buffer[512];
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    for (;;) {
        pollfd watched{errorPipe, POLLIN, 0};
        if (::poll(&watched, 1, 100) == 0) {
            if (Clock::now() > deadline) {
                report = "the child did not start the program within 30 s";
                break;
            }
            continue;
        }
        const ssize_t n = ::read(errorPipe, buffer, sizeof buffer);
        if (n > 0) {
            report.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(errorPipe);
    return report;
}

// Forks the child that becomes `program`. In the child, `arrange` puts its standard streams in
// place and returns what failed, or empty. In the parent: the child's process id, or -1 when
// no child could be forked. When the child could not be set up or could not start the program,
// `setupError` says what failed; the child's process id comes back then too, of a child that
// exits with 127 at once.
template <typename Arrange>
pid_t spawn(const Program& program, std::string& setupError, Arrange arrange) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        setupError = errnoText("pipe2");
        return -1;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        setupError = errnoText("fork");
        ::close(report[0]);
        ::close(report[1]);
        return -1;
    }
    if (child == 0) {
        ::close(report[0]);
        const std::string failure = arrange();
        if (!failure.empty()) {
            [[maybe_unused]] const auto n = ::write(report[1], failure.data(), failure.size());
            ::_exit(127);
        }
        becomeProgram(program, report[1]);
    }
    ::close(report[1]);
    setupError = readSetupReport(report[0]);
    return child;
}

// Waits up to `within` for `child` to end, then kills it and waits for that; its wait status.
int waitOrKill(pid_t child, milliseconds within) {
    int status = 0;
    const auto deadline = Clock::now() + within;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            break;
        }
        ::usleep(10000);
    }
    return status;
}

void recordStatus(int status, int& exitCode, int& signal) {
    if (WIFEXITED(status)) {
        exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        signal = WTERMSIG(status);
    }
}

// Appends what can be read from `fd` now; whether it is still open (not at its end or broken).
bool readStillOpen(int fd, std::string& into) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

void setNonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

void ignoreSigpipe() {
    static const bool done = [] {
        ::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)done;
}

// Enters `sandbox` in a forked child; the failure it reports, or empty.
std::string probeSandbox(const Sandbox& sandbox) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return errnoText("pipe2");
    }
    const pid_t child = ::fork();
    if (child < 0) {
        const std::string failure = errnoText("fork");
        ::close(report[0]);
        ::close(report[1]);
        return failure;
    }
    if (child == 0) {
        ::close(report[0]);
        const std::string failure = enterSandbox(sandbox);
        [[maybe_unused]] const auto written = ::write(report[1], failure.data(), failure.size());
        ::_exit(failure.empty() ? 0 : 1);
    }
    ::close(report[1]);
    std::string failure = readSetupReport(report[0]);
    const int status = waitOrKill(child, std::chrono::seconds(5));
    if (failure.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        failure = "the probe child failed";
    }
    return failure;
}

void closeEnd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

Outcome runOnce(const Launch& launch);

// The pipes of a run on pipes: the child's ends and ours; -1 where the launch wants none.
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
    if ((!launch.stdinClosed && !make(pipes.stdinChild, pipes.stdinOurs)) ||
        (launch.stdoutFile.empty() && !make(pipes.outOurs, pipes.outChild)) ||
        !make(pipes.errOurs, pipes.errChild)) {
        const std::string failure = errnoText("pipe2");
        closeAll(pipes);
        return failure;
    }
    return {};
}

// In the child: a process group of its own, and its standard streams as `launch` asks, on the
// child's ends of `pipes`.
std::string arrangeStreams(const Launch& launch, const Pipes& pipes) {
    if (::setpgid(0, 0) != 0) {
        return errnoText("setpgid");
    }
    if (launch.stdinClosed) {
        ::close(STDIN_FILENO);
    } else {
        ::dup2(pipes.stdinChild, STDIN_FILENO);
    }
    if (launch.stdoutFile.empty()) {
        ::dup2(pipes.outChild, STDOUT_FILENO);
    } else {
        const int fd = ::open(launch.stdoutFile.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) {
            return errnoText("open " + launch.stdoutFile.string());
        }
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

// Ends a run whose deadline has passed: the program's whole process group, and what the launch
// names to end the rest.
void endTimedOut(const Launch& launch, pid_t child) {
    ::kill(-child, SIGKILL);
    if (!launch.endOnTimeout.empty()) {
        Launch ending;
        ending.argv = launch.endOnTimeout;
        ending.env = launch.env;
        ending.cwd = launch.cwd;
        ending.stdinClosed = true;
        ending.timeout = milliseconds(30000);
        runOnce(ending);
    }
}

// Feeds the input and collects the output until the program ends (when the launch asks for
// it, also until its descendants have closed the pipes), or until the deadline, when the
// program is killed. The program's wait status.
int pump(const Launch& launch, pid_t child, Pipes& pipes, Outcome& outcome) {
    for (int fd : {pipes.stdinOurs, pipes.outOurs, pipes.errOurs}) {
        if (fd >= 0) {
            setNonBlocking(fd);
        }
    }
    std::size_t written = 0;
    if (launch.input.empty()) {
        closeEnd(pipes.stdinOurs);
    }
    const auto deadline = Clock::now() + launch.timeout;
    bool exited = false;
    int status = 0;
    while (!exited || (launch.readUntilClosed && !outcome.timedOut &&
                       (pipes.outOurs >= 0 || pipes.errOurs >= 0))) {
        std::vector<pollfd> watched;
        if (pipes.stdinOurs >= 0) {
            watched.push_back({pipes.stdinOurs, POLLOUT, 0});
        }
        for (int fd : {pipes.outOurs, pipes.errOurs}) {
            if (fd >= 0) {
                watched.push_back({fd, POLLIN, 0});
            }
        }
        ::poll(watched.data(), watched.size(), 20);
        feed(launch, pipes.stdinOurs, written);
        if (pipes.outOurs >= 0 && !readStillOpen(pipes.outOurs, outcome.out)) {
            closeEnd(pipes.outOurs);
        }
        if (pipes.errOurs >= 0 && !readStillOpen(pipes.errOurs, outcome.err)) {
            closeEnd(pipes.errOurs);
        }
        if (exited) {
            outcome.timedOut = Clock::now() > deadline;
        } else if (::waitpid(child, &status, WNOHANG) == child) {
            exited = true;
        } else if (Clock::now() > deadline) {
            endTimedOut(launch, child);
            ::waitpid(child, &status, 0);
            outcome.timedOut = true;
            exited = true;
        }
    }
    return status;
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

Outcome runOnce(const Launch& launch) {
    ignoreSigpipe();
    Outcome outcome;
    Pipes pipes;
    outcome.setupError = makePipes(launch, pipes);
    if (!outcome.setupError.empty()) {
        return outcome;
    }
    const pid_t child =
        spawn(launch, outcome.setupError, [&] { return arrangeStreams(launch, pipes); });
    closeEnd(pipes.stdinChild);
    closeEnd(pipes.outChild);
    closeEnd(pipes.errChild);
    if (child < 0) {
        closeAll(pipes);
        return outcome;
    }
    outcome.pid = child;
    const int status = pump(launch, child, pipes, outcome);
    drain(pipes, outcome);
    recordStatus(status, outcome.exitCode, outcome.signal);
    return outcome;
}

}  // namespace

namespace {

// What a failed run shows of a known fault of its surroundings; empty when it shows none.
std::string surroundingsFaultOf(const Launch& launch, const Outcome& outcome) {
    if (outcome.exitCode == 0 || outcome.timedOut || !outcome.setupError.empty()) {
        return {};
    }
    if (!launch.surroundingsFault.empty() &&
        outcome.err.find(launch.surroundingsFault) != std::string::npos) {
        return "\"" + launch.surroundingsFault + "\"";
    }
    if (launch.silentFailureIsSurroundings && outcome.out.empty() && outcome.err.empty()) {
        return "exit code " + std::to_string(outcome.exitCode) + " and no output";
    }
    return {};
}

}  // namespace

Outcome run(const Launch& launch) {
    Outcome outcome = runOnce(launch);
    for (int attempt = 1; attempt < launch.tries; ++attempt) {
        const std::string fault = surroundingsFaultOf(launch, outcome);
        if (fault.empty()) {
            break;
        }
        std::cerr << "note: " << launch.argv.back() << " failed with " << fault
                  << "; trying again\n";
        outcome = runOnce(launch);
    }
    return outcome;
}

Background startInBackground(const Program& program, bool withReportPipe) {
    Background background;
    int report[2] = {-1, -1};
    if (withReportPipe && ::pipe2(report, O_CLOEXEC) != 0) {
        background.setupError = errnoText("pipe2");
        return background;
    }
    background.pid = spawn(program, background.setupError, [&]() -> std::string {
        const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        if (withReportPipe) {
            ::dup2(report[1], 3);  // dup2 clears close-on-exec for the copy
        }
        return {};
    });
    if (withReportPipe) {
        ::close(report[1]);
        background.report = report[0];
    }
    return background;
}

std::string readReportLine(Background& background, milliseconds within) {
    std::string line;
    const auto deadline = Clock::now() + within;
    while (background.report >= 0 && line.find('\n') == std::string::npos &&
           Clock::now() < deadline) {
        pollfd watched{background.report, POLLIN, 0};
        if (::poll(&watched, 1, 20) <= 0) {
            continue;
        }
        char buffer[64];
        const ssize_t n = ::read(background.report, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        line.append(buffer, static_cast<std::size_t>(n));
    }
    const std::size_t end = line.find('\n');
    return end == std::string::npos ? std::string() : line.substr(0, end);
}

void stop(Background& background) {
    if (background.pid > 0) {
        ::kill(background.pid, SIGTERM);
        int status = 0;
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (::waitpid(background.pid, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                ::kill(background.pid, SIGKILL);
                ::waitpid(background.pid, &status, 0);
                break;
            }
            ::usleep(20000);
        }
        background.pid = -1;
    }
    if (background.report >= 0) {
        ::close(background.report);
        background.report = -1;
    }
}

std::string describe(const Outcome& outcome) {
    std::string text = "exit code " + std::to_string(outcome.exitCode);
    if (outcome.signal != 0) {
        text += ", signal " + std::to_string(outcome.signal);
    }
    if (outcome.timedOut) {
        text += ", timed out";
    }
    if (!outcome.setupError.empty()) {
        text += ", setup failed: " + outcome.setupError;
    }
    text += "\n--- stdout ---\n" + outcome.out + "\n--- stderr ---\n" + outcome.err;
    return text;
}

Terminal startInTerminal(const Program& program) {
    ignoreSigpipe();
    Terminal terminal;
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        terminal.setupError = errnoText("posix_openpt");
        closeEnd(master);
        return terminal;
    }
    const char* const name = ::ptsname(master);
    if (name == nullptr) {
        terminal.setupError = errnoText("ptsname");
        ::close(master);
        return terminal;
    }
    const std::string slaveName = name;
    // The terminal is opened before the sandbox may change the user id.
    const pid_t child = spawn(program, terminal.setupError, [&]() -> std::string {
        ::setsid();
        const int slave = ::open(slaveName.c_str(), O_RDWR);
        if (slave < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0) {
            return errnoText("opening " + slaveName);
        }
        for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
            ::dup2(slave, fd);
        }
        if (slave > STDERR_FILENO) {
            ::close(slave);
        }
        return {};
    });
    if (child < 0) {
        ::close(master);
        return terminal;
    }
    terminal.pid = child;
    terminal.master = master;
    setNonBlocking(master);
    return terminal;
}

bool type(Terminal& terminal, std::string_view keys) {
    // The terminal takes a few keys at a time at most; what it cannot take now is retried.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!keys.empty() && Clock::now() < deadline) {
        const ssize_t n = ::write(terminal.master, keys.data(), keys.size());
        if (n > 0) {
            keys.remove_prefix(static_cast<std::size_t>(n));
        } else {
            watch(terminal, milliseconds(10));
        }
    }
    return keys.empty();
}

void watch(Terminal& terminal, milliseconds during) {
    const auto until = Clock::now() + during;
    do {
        pollfd watched{terminal.master, POLLIN, 0};
        ::poll(&watched, 1, 10);
        readStillOpen(terminal.master, terminal.screen);
    } while (Clock::now() < until);
}

bool waitForText(Terminal& terminal, std::string_view text, milliseconds within, std::size_t from) {
    const auto deadline = Clock::now() + within;
    for (;;) {
        readStillOpen(terminal.master, terminal.screen);
        if (terminal.screen.size() >= from &&
            terminal.screen.find(text, from) != std::string::npos) {
            return true;
        }
        if (Clock::now() > deadline) {
            return false;
        }
        watch(terminal, milliseconds(10));
    }
}

bool running(Terminal& terminal) {
    if (terminal.exitCode || terminal.pid < 0) {
        return false;
    }
    int status = 0;
    if (::waitpid(terminal.pid, &status, WNOHANG) == terminal.pid) {
        int exitCode = -1;
        int signal = 0;
        recordStatus(status, exitCode, signal);
        terminal.exitCode = signal != 0 ? 128 + signal : exitCode;
        return false;
    }
    return true;
}

std::optional<int> waitForExit(Terminal& terminal, milliseconds within) {
    const auto deadline = Clock::now() + within;
    while (running(terminal) && Clock::now() < deadline) {
        watch(terminal, milliseconds(20));
    }
    watch(terminal, milliseconds(20));
    return terminal.exitCode;
}

void close(Terminal& terminal) {
    if (running(terminal)) {
        ::kill(terminal.pid, SIGKILL);
        ::waitpid(terminal.pid, nullptr, 0);
    }
    if (terminal.master >= 0) {
        ::close(terminal.master);
        terminal.master = -1;
    }
}

std::string privateHomeUnavailable() {
    static const std::string reason = [] {
        Sandbox sandbox;
        sandbox.homeReplacement = std::filesystem::temp_directory_path();
        sandbox.accountHome = sandbox.homeReplacement;
        const std::string failure = probeSandbox(sandbox);
        return failure.empty()
                   ? failure
                   : "no private mount namespace for the test's home folder (" + failure + ")";
    }();
    return reason;
}

std::string otherUserUnavailable() {
    static const std::string reason = [] {
        Sandbox sandbox;
        sandbox.uid = ::getuid() == 4242 ? 4243 : 4242;
        const std::string failure = probeSandbox(sandbox);
        return failure.empty() ? failure
                               : "cannot run a program under another user id (" + failure + ")";
    }();
    return reason;
}

}  // namespace mawtest
