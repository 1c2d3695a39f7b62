// POSIX implementation of the platform layer: Linux first, with the few places where macOS
// differs kept beside the Linux code. The save of the result file (replaceFile) has a file of
// its own, save-posix.cpp.
#include "platform.h"
#include "user-dirs.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
// PATH or the working directory); empty, with errno set, when it cannot be had.
std::string ownExecutablePath() {
#if defined(__APPLE__)
    std::uint32_t size = 0;
    _NSGetExecutablePath(nullptr, &size);
    std::vector<char> path(size + 1);
    if (_NSGetExecutablePath(path.data(), &size) != 0) {
        errno = ENAMETOOLONG;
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
    // GCOVR_EXCL_START: no path is megabytes long, the kernel stops at PATH_MAX
    errno = ENAMETOOLONG;
    return {};
    // GCOVR_EXCL_STOP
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
// The content of the file at `path` when it is a regular file of at most `limit` bytes. The
// file is opened so that a FIFO cannot block the open, and is read no further than the limit:
// a special file (/dev/zero, say) or a huge file yields nothing.
std::optional<std::string> smallRegularFile(const std::string& path, std::size_t limit) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat status {};
    std::optional<std::string> content;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        content.emplace();
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 || content->size() + static_cast<std::size_t>(n) > limit) {
                content.reset();
                break;
            }
            if (n == 0) {
                break;
            }
            content->append(buffer, static_cast<std::size_t>(n));
        }
    }
    close(fd);
    return content;
}

// The desktop folder as the user's desktop environment knows it: the last valid XDG_DESKTOP_DIR
// line of user-dirs.dirs, in $XDG_CONFIG_HOME when that is an absolute path and else in the
// home's .config folder; the home's Desktop folder when there is none. The file is read only
// when it is a regular file of at most 64 KiB; lines may end in CR LF.
std::string desktopOfHome(const std::string& home) {
    constexpr std::size_t kLongestUserDirs = 64 * 1024;
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const std::string config =
        configHome != nullptr && configHome[0] == '/' ? std::string(configHome) : home + "/.config";
    const std::optional<std::string> userDirs =
        smallRegularFile(config + "/user-dirs.dirs", kLongestUserDirs);
    std::string desktop;
    std::string_view rest = userDirs ? std::string_view(*userDirs) : std::string_view();
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        std::string named = desktopInUserDirsLine(line, home);
        if (!named.empty()) {
            desktop = std::move(named);
        }
    }
    return desktop.empty() ? home + "/Desktop" : desktop;
}
#else
// macOS keeps the desktop at a fixed place in the home folder.
std::string desktopOfHome(const std::string& home) {
    return home + "/Desktop";
}
#endif

}  // namespace

void shareInputWithSuccessor() {
    // Unbuffered, the C library reads standard input a byte at a time, so nothing beyond what
    // the program consumed is held in this process when it is replaced.
    std::setvbuf(stdin, nullptr, _IONBF, 0);
}

bool startBesideSelf(const char* programName, std::string* reason) {
    // Never the bare name: that would run whatever lies in the working folder under that name.
    const std::string self = ownExecutablePath();
    const std::size_t slash = self.rfind('/');
    if (slash == std::string::npos) {
        *reason = std::strerror(self.empty() ? errno : ENOENT);
        return false;
    }
    std::string path = self.substr(0, slash + 1) + programName;

    // The follow-up takes over this process, and with it the terminal in the foreground, so
    // nothing written so far may stay behind in a buffer.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);

    char* const arguments[] = {path.data(), nullptr};
    execv(path.c_str(), arguments);
    *reason = std::strerror(errno);
    return false;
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
    // reads the address. It gets standard input, output and error on /dev/null and no other
    // descriptor of this process, and a process group of its own, so that it outlives this
    // short program and keys typed at the terminal do not reach it.
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return false;  // GCOVR_EXCL_LINE: glibc's init only clears the object, it never fails
    }
    if (posix_spawnattr_init(&attributes) != 0) {
        // GCOVR_EXCL_START: glibc's init only clears the object, it never fails
        posix_spawn_file_actions_destroy(&actions);
        return false;
        // GCOVR_EXCL_STOP
    }
    short flags = POSIX_SPAWN_SETPGROUP;
#if defined(__APPLE__)
    // Every descriptor that no file action names is closed in the child.
    flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
    const int closed = 0;
#else
    const int closed = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#endif
    const bool arranged =
        closed == 0 &&
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
        posix_spawnattr_setflags(&attributes, flags) == 0 &&
        posix_spawnattr_setpgroup(&attributes, 0) == 0;

    std::string handler = kWebHandler;
    std::string argument = address;
    char* const arguments[] = {handler.data(), argument.data(), nullptr};
    pid_t child = 0;
    // Fails when no handler is installed (xdg-open is not on every Linux system) or it cannot
    // be run.
    const bool started = arranged && posix_spawnp(&child, handler.c_str(), &actions, &attributes,
                                                  arguments, environ) == 0;

    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return started;
}

void writeOutput(std::string_view text) {
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string desktopFolder() {
    // The account's own home, from the same entry that gives the name; never from $HOME.
    const std::optional<Account> account = ownAccount();
    if (!account || account->home.empty() || account->home.front() != '/') {
        return {};
    }
    std::string folder = desktopOfHome(account->home);
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return folder;
}

void keepOwnWindowReadable() {
    // A terminal window stays open after its program ends: nothing to wait for.
}

}  // namespace platform
