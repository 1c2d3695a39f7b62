#include "proc.h"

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

}  // namespace mawtest
