// POSIX implementation of the platform layer: Linux first, with the few places where macOS
// differs kept beside the Linux code.
#include "platform.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string_view>
#include <vector>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

extern char** environ;

namespace platform {
namespace {

#if defined(__APPLE__)
constexpr const char* kWebHandler = "open";
#else
constexpr const char* kWebHandler = "xdg-open";
#endif

// The absolute path of the running executable, as the operating system knows it (never from
// PATH or the working directory); empty when it cannot be had.
std::string ownExecutablePath() {
#if defined(__APPLE__)
    std::uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::vector<char> path(size + 1);
    if (_NSGetExecutablePath(path.data(), &size) != 0) {
        return {};
    }
    char resolved[PATH_MAX];
    return realpath(path.data(), resolved) != nullptr ? std::string(resolved) : std::string();
#else
    std::vector<char> path(256);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0) {
            return {};
        }
        if (static_cast<std::size_t>(length) < path.size()) {
            return std::string(path.data(), static_cast<std::size_t>(length));
        }
        path.resize(path.size() * 2);
    }
    return {};
#endif
}

// The entry of the account database for the account that this process runs as.
struct Account {
    std::string name;
    std::string home;
};

std::optional<Account> ownAccount() {
    const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> scratch(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    int error = 0;
    while ((error = getpwuid_r(geteuid(), &entry, scratch.data(), scratch.size(), &found)) ==
               ERANGE &&
           scratch.size() < (1U << 20)) {
        scratch.resize(scratch.size() * 2);
    }
    if (error != 0 || found == nullptr) {
        return std::nullopt;
    }
    return Account{found->pw_name != nullptr ? found->pw_name : "",
                   found->pw_dir != nullptr ? found->pw_dir : ""};
}

#if !defined(__APPLE__)
// The folder that the XDG_DESKTOP_DIR line `line` of a user-dirs.dirs file names, in the format
// that xdg-user-dirs writes: XDG_DESKTOP_DIR="$HOME/..." or XDG_DESKTOP_DIR="/absolute/path",
// with blanks allowed around the equals sign and a backslash quoting the character after it.
// Empty when the line is anything else: a comment, another key, a relative path, a malformed
// value.
std::string desktopInUserDirsLine(std::string_view line, const std::string& home) {
    constexpr std::string_view kKey = "XDG_DESKTOP_DIR";
    constexpr std::string_view kHome = "$HOME";
    const auto skipBlanks = [&line] {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            line.remove_prefix(1);
        }
    };
    skipBlanks();
    if (!line.starts_with(kKey)) {
        return {};
    }
    line.remove_prefix(kKey.size());
    skipBlanks();
    if (!line.starts_with('=')) {
        return {};
    }
    line.remove_prefix(1);
    skipBlanks();
    if (!line.starts_with('"')) {
        return {};
    }
    line.remove_prefix(1);

    std::string folder;
    if (line.starts_with(kHome) &&
        (line.size() == kHome.size() || line[kHome.size()] == '/' || line[kHome.size()] == '"')) {
        folder = home;
        line.remove_prefix(kHome.size());
    } else if (!line.starts_with('/')) {
        return {};
    }
    bool closed = false;
    while (!line.empty()) {
        const char c = line.front();
        line.remove_prefix(1);
        if (c == '"') {
            closed = true;
            break;
        }
        if (c == '\\') {
            if (line.empty()) {
                return {};
            }
            folder += line.front();
            line.remove_prefix(1);
            continue;
        }
        folder += c;
    }
    skipBlanks();
    if (!closed || !line.empty() || folder.empty()) {
        return {};
    }
    return folder;
}

// The desktop folder as the user's desktop environment knows it: the last valid XDG_DESKTOP_DIR
// line of user-dirs.dirs, in $XDG_CONFIG_HOME when that is an absolute path and else in the
// home's .config folder; the home's Desktop folder when there is none.
std::string desktopFolder(const std::string& home) {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const std::string config =
        configHome != nullptr && configHome[0] == '/' ? std::string(configHome) : home + "/.config";
    std::string desktop;
    std::ifstream userDirs(config + "/user-dirs.dirs");
    std::string line;
    while (std::getline(userDirs, line)) {
        std::string named = desktopInUserDirsLine(line, home);
        if (!named.empty()) {
            desktop = std::move(named);
        }
    }
    return desktop.empty() ? home + "/Desktop" : desktop;
}
#else
// macOS keeps the desktop at a fixed place in the home folder.
std::string desktopFolder(const std::string& home) {
    return home + "/Desktop";
}
#endif

}  // namespace

void shareInputWithSuccessor() {
    // Unbuffered, the C library reads standard input a byte at a time, so nothing beyond what
    // the program consumed is held in this process when it is replaced.
    std::setvbuf(stdin, nullptr, _IONBF, 0);
}

void startBesideSelf(const char* programName) {
    const std::string self = ownExecutablePath();
    const std::size_t slash = self.rfind('/');
    if (slash == std::string::npos) {
        return;
    }
    std::string path = self.substr(0, slash + 1) + programName;

    // The follow-up takes over this process, and with it the terminal in the foreground, so
    // nothing written so far may stay behind in a buffer.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);

    char* const arguments[] = {path.data(), nullptr};
    execv(path.c_str(), arguments);
}

bool userName(char* buffer, std::uint32_t* length) {
    const std::optional<Account> account = ownAccount();
    if (!account || account->name.empty() || account->name.size() + 1 > *length) {
        return false;
    }
    std::memcpy(buffer, account->name.c_str(), account->name.size() + 1);
    *length = static_cast<std::uint32_t>(account->name.size() + 1);
    return true;
}

bool openWebAddress(const std::string& address) {
    // The handler is started directly, with the address as its one argument: no shell ever
    // reads the address. Its own output goes nowhere, and it gets a process group of its own
    // so that it outlives this short program and keys typed at the terminal do not reach it.
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return false;
    }
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);

    std::string handler = kWebHandler;
    std::string argument = address;
    char* const arguments[] = {handler.data(), argument.data(), nullptr};
    pid_t child = 0;
    // Fails when no handler is installed (xdg-open is not on every Linux system) or it cannot
    // be run.
    const int status =
        posix_spawnp(&child, handler.c_str(), &actions, &attributes, arguments, environ);

    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return status == 0;
}

void writeOutput(std::string_view text) {
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string desktopFilePath(const std::string& fileName) {
    // The account's own home, from the same entry that gives the name; never from $HOME.
    const std::optional<Account> account = ownAccount();
    if (!account || account->home.empty() || account->home.front() != '/') {
        return {};
    }
    std::string folder = desktopFolder(account->home);
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return folder + "/" + fileName;
}

void openFile(std::ofstream& file, const std::string& path, std::ios::openmode mode) {
    file.open(path, mode);
}

void keepOwnWindowReadable() {
    // A terminal window stays open after its program ends: nothing to wait for.
}

}  // namespace platform
