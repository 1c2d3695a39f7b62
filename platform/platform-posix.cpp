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
#include <iostream>
#include <vector>

#if defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

extern char** environ;

namespace platform {
namespace {

#if defined(__APPLE__)
constexpr const char* kWebHandler = "open";
constexpr const char* kProfileRoot = "/Users/";
#else
constexpr const char* kWebHandler = "xdg-open";
constexpr const char* kProfileRoot = "/home/";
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
    if (error != 0 || found == nullptr || found->pw_name == nullptr) {
        return false;
    }
    const std::size_t nameLength = std::strlen(found->pw_name);
    if (nameLength == 0 || nameLength + 1 > *length) {
        return false;
    }
    std::memcpy(buffer, found->pw_name, nameLength + 1);
    *length = static_cast<std::uint32_t>(nameLength + 1);
    return true;
}

void openWebAddress(const std::string& address) {
    // The handler is started directly, with the address as its one argument: no shell ever
    // reads the address. Its own output goes nowhere, and it gets a process group of its own
    // so that it outlives this short program and keys typed at the terminal do not reach it.
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return;
    }
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return;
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
    posix_spawnp(&child, handler.c_str(), &actions, &attributes, arguments, environ);

    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
}

std::string desktopFilePath(const std::string& userName, const std::string& fileName) {
    return kProfileRoot + userName + "/Desktop/" + fileName;
}

}  // namespace platform
