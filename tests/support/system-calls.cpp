#include "system-calls.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

namespace mawtest {

using Clock = std::chrono::steady_clock;

std::string errnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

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

void closeEnd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

void ignoreSigpipe() {
    static const bool done = [] {
        ::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)done;
}

void recordStatus(int status, int& exitCode, int& signal) {
    if (WIFEXITED(status)) {
        exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        signal = WTERMSIG(status);
    }
}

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

std::vector<ListedProcess> listedProcesses() {
    std::vector<ListedProcess> processes;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) {
            processes.push_back({static_cast<pid_t>(std::stol(name)), entry.path()});
        }
    }
    return processes;
}

std::filesystem::path fileOfCall(const std::filesystem::path& task, long call) {
    std::ifstream syscall(task / "syscall");
    long number = -1;
    std::string descriptor;
    if (!(syscall >> number >> descriptor) || number != call) {
        return {};
    }
    std::error_code ignored;
    return std::filesystem::read_symlink(
        task / "fd" / std::to_string(std::stol(descriptor, nullptr, 16)), ignored);
}

unsigned long mappedUserIds() {
    std::ifstream map("/proc/self/uid_map");
    unsigned long inner = 0;
    unsigned long outer = 0;
    unsigned long count = 0;
    unsigned long all = 0;
    while (map >> inner >> outer >> count) {
        all += count;
    }
    return all;
}

std::size_t threadsOfThisProcess() {
    std::error_code error;
    std::size_t threads = 0;
    for (auto it = std::filesystem::directory_iterator("/proc/self/task", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        ++threads;
    }
    return threads;
}

std::optional<std::uint64_t> blockedSignals(const std::filesystem::path& task) {
    std::ifstream status(task / "status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("SigBlk:")) {
            const std::size_t digits = line.find_first_not_of(" \t", 7);
            if (digits == std::string::npos) {
                return std::nullopt;
            }
            return std::stoull(line.substr(digits), nullptr, 16);
        }
    }
    return std::nullopt;
}

bool inTracingStop(const std::filesystem::path& task) {
    std::ifstream stat(task / "stat");
    std::string line;
    std::getline(stat, line);
    // The state follows the name, which is in parentheses and may hold anything.
    const std::size_t state = line.rfind(')');
    return state != std::string::npos && line.compare(state, 3, ") t") == 0;
}

std::vector<HeldThread> heldOnFilesIn(const std::filesystem::path& folder) {
    std::vector<HeldThread> held = heldThreads();
    std::erase_if(held,
                  [&](const HeldThread& thread) { return thread.file.parent_path() != folder; });
    return held;
}

bool descendsFrom(pid_t pid, pid_t ancestor) {
    // Bounded: no chain of processes is longer than this.
    for (int step = 0; step < 256 && pid > 1; ++step) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        // The parent's id follows the name, in parentheses, and the state.
        const std::size_t name = line.rfind(')');
        if (name == std::string::npos) {
            return false;
        }
        std::istringstream rest(line.substr(name + 1));
        std::string state;
        pid_t parent = 0;
        if (!(rest >> state >> parent)) {
            return false;
        }
        if (parent == ancestor) {
            return true;
        }
        pid = parent;
    }
    return false;
}

bool heldOnEntryOf(const HeldThread& held, int folder) {
    struct stat viaProc {};
    struct stat inFolder {};
    const std::filesystem::path link = held.task / "fd" / std::to_string(held.descriptor);
    return ::stat(link.c_str(), &viaProc) == 0 &&
           ::fstatat(folder, held.file.filename().c_str(), &inFolder, AT_SYMLINK_NOFOLLOW) == 0 &&
           viaProc.st_dev == inFolder.st_dev && viaProc.st_ino == inFolder.st_ino;
}

std::vector<HeldThread> heldThreads() {
    std::vector<HeldThread> held;
    for (const ListedProcess& process : listedProcesses()) {
        std::error_code taskError;
        for (const auto& task :
             std::filesystem::directory_iterator(process.folder / "task", taskError)) {
            std::ifstream syscall(task.path() / "syscall");
            long number = -1;
            std::string descriptor;
            // A descriptor is small: "0x" and a few digits. Anything longer is no descriptor.
            if (!(syscall >> number >> descriptor) || number < 0 || descriptor.size() > 10) {
                continue;
            }
            const std::filesystem::path file = fileOfCall(task.path(), number);
            if (!file.empty() && inTracingStop(task.path())) {
                held.push_back({task.path(), process.pid, number,
                                static_cast<int>(std::stol(descriptor, nullptr, 16)), file});
            }
        }
    }
    return held;
}

}  // namespace mawtest
