#include "proc.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

namespace mawtest {
namespace {

namespace fs = std::filesystem;

// The words of a file of NUL-separated words (environ, cmdline).
std::vector<std::string> nulSeparated(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> words;
    for (std::string word; std::getline(in, word, '\0');) {
        words.push_back(word);
    }
    return words;
}

}  // namespace

fs::path processFolder(pid_t pid) {
    return fs::path("/proc/") / std::to_string(pid);
}

std::vector<ListedProcess> listedProcesses() {
    std::vector<ListedProcess> processes;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/", error)) {
        const std::string name = entry.path().filename().string();
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) {
            processes.push_back({static_cast<pid_t>(std::stol(name)), entry.path()});
        }
    }
    return processes;
}

std::vector<fs::path> threadFolders(const fs::path& process) {
    std::vector<fs::path> threads;
    std::error_code error;
    for (const fs::directory_entry& task : fs::directory_iterator(process / "task", error)) {
        threads.push_back(task.path());
    }
    return threads;
}

// "<pid> (<name>) <state> <parent> ...", where the name may hold blanks and brackets, and the
// start time is the 22nd field.
bool readStat(const fs::path& folder, ProcessStat& stat) {
    std::ifstream file(folder / "stat");
    std::string line;
    std::getline(file, line);
    const std::size_t open = line.find('(');
    const std::size_t close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) {
        return false;
    }
    std::istringstream head(line.substr(0, open));
    head >> stat.pid;
    stat.name = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 1));
    rest >> stat.state >> stat.parent;
    std::string skipped;
    for (int field = 5; field < 22; ++field) {
        rest >> skipped;
    }
    rest >> stat.started;
    return !rest.fail();
}

std::vector<ProcessStat> allProcessStats() {
    std::vector<ProcessStat> processes;
    for (const ListedProcess& listed : listedProcesses()) {
        ProcessStat stat;
        if (readStat(listed.folder, stat)) {
            stat.pid = listed.pid;
            processes.push_back(stat);
        }
    }
    return processes;
}

// "<number> <first argument> ..." in hexadecimal after the number, or "running", or nothing.
bool readCall(const fs::path& task, CurrentCall& call) {
    std::ifstream syscall(task / "syscall");
    std::string argument;
    if (!(syscall >> call.number >> argument) || call.number < 0) {
        return false;
    }
    call.firstArgument = std::stoull(argument, nullptr, 16);
    return true;
}

bool inCall(pid_t pid, long number, unsigned long long firstArgument) {
    CurrentCall call;
    return readCall(processFolder(pid), call) && call.number == number &&
           call.firstArgument == firstArgument;
}

fs::path fileOfCall(const fs::path& task, long number) {
    CurrentCall call;
    if (!readCall(task, call) || call.number != number) {
        return {};
    }
    std::error_code ignored;
    return fs::read_symlink(task / "fd" / std::to_string(call.firstArgument), ignored);
}

std::vector<std::string> environmentOf(const fs::path& folder) {
    return nulSeparated(folder / "environ");
}

std::vector<std::string> commandLineOf(const fs::path& folder) {
    return nulSeparated(folder / "cmdline");
}

pid_t tracerOf(pid_t pid) {
    std::ifstream in(processFolder(pid) / "status");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("TracerPid:")) {
            return static_cast<pid_t>(std::stol(line.substr(line.find(':') + 1)));
        }
    }
    return 0;
}

std::string CommandedProcess::fileName() const {
    return command.substr(command.find_last_of("/\\") + 1);
}

std::vector<CommandedProcess> processesWithEnvironment(std::string_view entry) {
    std::vector<CommandedProcess> processes;
    for (const ListedProcess& listed : listedProcesses()) {
        const std::vector<std::string> environment = environmentOf(listed.folder);
        const std::vector<std::string> command = commandLineOf(listed.folder);
        if (!command.empty() &&
            std::find(environment.begin(), environment.end(), entry) != environment.end()) {
            processes.push_back({listed.pid, command.front()});
        }
    }
    return processes;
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
    return threadFolders("/proc/self").size();
}

bool descendsFrom(pid_t pid, pid_t ancestor) {
    // Bounded: no chain of processes is longer than this.
    for (int step = 0; step < 256 && pid > 1; ++step) {
        ProcessStat stat;
        if (!readStat(processFolder(pid), stat)) {
            return false;
        }
        if (stat.parent == ancestor) {
            return true;
        }
        pid = stat.parent;
    }
    return false;
}

std::optional<std::uint64_t> blockedSignals(const fs::path& task) {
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

std::vector<HeldThread> heldThreads() {
    std::vector<HeldThread> held;
    for (const ListedProcess& process : listedProcesses()) {
        for (const fs::path& task : threadFolders(process.folder)) {
            CurrentCall call;
            // A descriptor is small; a larger first argument is no descriptor.
            if (!readCall(task, call) || call.firstArgument > 0xFFFFFF) {
                continue;
            }
            std::error_code ignored;
            const fs::path file =
                fs::read_symlink(task / "fd" / std::to_string(call.firstArgument), ignored);
            ProcessStat stat;
            if (!file.empty() && readStat(task, stat) && stat.state == 't') {
                held.push_back(
                    {task, process.pid, call.number, static_cast<int>(call.firstArgument), file});
            }
        }
    }
    return held;
}

std::vector<HeldThread> heldOnFilesIn(const fs::path& folder) {
    std::vector<HeldThread> held = heldThreads();
    std::erase_if(held,
                  [&](const HeldThread& thread) { return thread.file.parent_path() != folder; });
    return held;
}

bool heldOnEntryOf(const HeldThread& held, int folder) {
    struct stat viaProc {};
    struct stat inFolder {};
    const fs::path link = held.task / "fd" / std::to_string(held.descriptor);
    return ::stat(link.c_str(), &viaProc) == 0 &&
           ::fstatat(folder, held.file.filename().c_str(), &inFolder, AT_SYMLINK_NOFOLLOW) == 0 &&
           viaProc.st_dev == inFolder.st_dev && viaProc.st_ino == inFolder.st_ino;
}

}  // namespace mawtest
