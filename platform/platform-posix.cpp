// POSIX implementation of the platform layer: Linux first, with the few places where macOS
// differs kept beside the Linux code.
#include "platform.h"
#include "user-dirs.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/limits.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#endif

#include <cerrno>
#include <chrono>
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

// ---- Saving a file: the steps of replaceFile ----

// The folder at `folder`, held open for the save. A folder that the user may write into but not
// list (mode 0300) cannot be opened for reading; where the system can (Linux's O_PATH), it is
// then opened for its path alone. Every step of the save works through such a descriptor but
// the folder's own flush, which is no failure of the save.
int openFolder(const std::string& folder) {
    const int directory = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#if defined(O_PATH)
    if (directory < 0 && errno == EACCES) {
        return open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
#endif
    return directory;
}

#if defined(__linux__)
// The access ACL as the kernel keeps it in an extended attribute: a version word, then entries
// of a tag, permission bits and an id, all little-endian.
constexpr const char* kAccessAcl = "system.posix_acl_access";
constexpr std::size_t kAclHeader = 4;
constexpr std::size_t kAclEntry = 8;
enum AclTag : unsigned {
    aclUserObj = 0x01,
    aclUser = 0x02,
    aclGroupObj = 0x04,
    aclGroup = 0x08,
    aclMask = 0x10,
    aclOther = 0x20,
};

// The access ACL of the entry `fileName` in the held folder, the raw attribute; empty when it has
// none, and none when it cannot be read. It is read by the name, not through an open of the
// file (a write-only file cannot be opened for reading), and through the folder's own descriptor,
// so that it is the held folder's entry, never the end of a link at the name.
std::optional<std::string> accessAclOf(int directory, const std::string& fileName) {
    const std::string path = "/proc/self/fd/" + std::to_string(directory) + "/" + fileName;
    // No extended attribute is longer than XATTR_SIZE_MAX, so that one read takes it whole.
    std::string acl(XATTR_SIZE_MAX, '\0');
    const ssize_t size = lgetxattr(path.c_str(), kAccessAcl, acl.data(), acl.size());
    if (size < 0) {
        return errno == ENODATA || errno == ENOTSUP ? std::optional<std::string>(std::string())
                                                    : std::nullopt;
    }
    acl.resize(static_cast<std::size_t>(size));
    return acl;
}

unsigned littleEndian(const std::string& bytes, std::size_t at, std::size_t length) {
    unsigned value = 0;
    for (std::size_t i = length; i > 0; --i) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + i - 1]);
    }
    return value;
}
#endif

// What lies at the name before the save: whether it may be replaced and, for a regular file,
// the access that the new file keeps: its permission bits, its group and (on Linux) its access
// ACL.
struct OldEntry {
    bool replaceable = true;
    std::optional<mode_t> mode;
    gid_t group = 0;
    // The raw access ACL; empty when the file has none, none when that cannot be told.
    std::optional<std::string> acl = std::string();
};

// A folder at the name cannot be replaced by a file, and a file of the user's that they may not
// write (made read-only, say) is not replaced either: it could not be saved over. Anything else
// (a link, dangling or not, a FIFO, a device) is replaced, never followed.
OldEntry oldEntry(int directory, const std::string& fileName) {
    struct stat existing {};
    if (fstatat(directory, fileName.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0) {
        return {};
    }
    if (S_ISDIR(existing.st_mode)) {
        return {.replaceable = false, .mode = std::nullopt};
    }
    if (!S_ISREG(existing.st_mode)) {
        return {};
    }
    OldEntry old{.replaceable = faccessat(directory, fileName.c_str(), W_OK, AT_EACCESS) == 0,
                 .mode = existing.st_mode & 0777,
                 .group = existing.st_gid};
#if defined(__linux__)
    old.acl = accessAclOf(directory, fileName);
#endif
    return old;
}

// The access, of read, write and execute, that everyone but the owner had to the old file at
// least: its group and others, and each user and group that its ACL names. Bits for group and
// others of a file without an ACL that open it to no one whom the old file shut out, whatever
// group it has. Nothing when the ACL could not be read, or makes no sense.
mode_t accessOfAll(const OldEntry& old) {
    const mode_t mode = old.mode.value_or(0);
    if (!old.acl) {
        return 0;
    }
    if (old.acl->empty()) {
        return (mode >> 3) & mode & 07;
    }
#if defined(__linux__)
    const std::string& acl = *old.acl;
    if (acl.size() < kAclHeader || (acl.size() - kAclHeader) % kAclEntry != 0) {
        return 0;  // GCOVR_EXCL_LINE: the kernel keeps only well-formed ACLs
    }
    unsigned mask = 07;
    for (std::size_t at = kAclHeader; at < acl.size(); at += kAclEntry) {
        if (littleEndian(acl, at, 2) == aclMask) {
            mask = littleEndian(acl, at + 2, 2) & 07;
        }
    }
    unsigned all = 07;
    for (std::size_t at = kAclHeader; at < acl.size(); at += kAclEntry) {
        const unsigned tag = littleEndian(acl, at, 2);
        const unsigned permissions = littleEndian(acl, at + 2, 2) & 07;
        if (tag == aclUser || tag == aclGroupObj || tag == aclGroup) {
            all &= permissions & mask;
        } else if (tag == aclOther) {
            all &= permissions;
        }
    }
    return static_cast<mode_t>(all);
#else
    return 0;
#endif
}

// The end of the run held off for the length of a save: every signal that can be blocked waits
// until the new file has taken the name or been removed, and then acts as it would have. SIGXFSZ
// alone is ignored instead, so that a file size limit makes the write fail (EFBIG) rather than
// end the run; blocked, it would stay pending and end the run once let through.
//
// On Linux the mask is set by the system call itself: the C library keeps signals 32 and 33 for
// its threads and leaves them out of every mask that sigprocmask sets, so that they would still
// end the run mid-save. This program has no other thread, and loses nothing by holding them.
#if defined(__linux__)
// The kernel's signal set: one bit for each signal, signal n at bit n - 1.
struct SignalMask {
    unsigned long words[(NSIG - 1) / (8 * sizeof(unsigned long))];
};

SignalMask everySignalBut(int kept) {
    SignalMask mask{};
    for (unsigned long& word : mask.words) {
        word = ~0UL;
    }
    constexpr std::size_t bits = 8 * sizeof(unsigned long);
    const auto bit = static_cast<std::size_t>(kept - 1);
    mask.words[bit / bits] &= ~(1UL << (bit % bits));
    return mask;
}

void setSignalMask(int how, const SignalMask* mask, SignalMask* previous) {
    syscall(SYS_rt_sigprocmask, how, mask, previous, sizeof(SignalMask));
}
#else
using SignalMask = sigset_t;

SignalMask everySignalBut(int kept) {
    SignalMask mask;
    sigfillset(&mask);
    sigdelset(&mask, kept);
    return mask;
}

void setSignalMask(int how, const SignalMask* mask, SignalMask* previous) {
    sigprocmask(how, mask, previous);
}
#endif

struct HeldSignals {
    SignalMask previousMask;
    struct sigaction previousFileSizeAction;
};

HeldSignals holdSignals() {
    HeldSignals held{};
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, &held.previousFileSizeAction);
    const SignalMask blocked = everySignalBut(SIGXFSZ);
    setSignalMask(SIG_BLOCK, &blocked, &held.previousMask);
    return held;
}

// A signal that came during the save acts now, as it would have then.
void releaseSignals(const HeldSignals& held) {
    sigaction(SIGXFSZ, &held.previousFileSizeAction, nullptr);
    setSignalMask(SIG_SETMASK, &held.previousMask, nullptr);
}

// The new file beside the old one, under a name of its own (".<name>.<pid>-<stamp>-<n>"), made
// exclusively: never an existing file, never through a link. Where it replaces a file, it starts
// with the old file's bits for its owner alone, until keepOldAccess gives it the rest; where
// there was none, with 0666 less the umask. -1 when it cannot be made.
int makeNewFile(int directory, const std::string& fileName, mode_t mode, std::string& partial) {
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 100; ++attempt) {
        partial = "." + fileName + "." + std::to_string(getpid()) + "-" + std::to_string(stamp) +
                  "-" + std::to_string(attempt);
        const int file = openat(directory, partial.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (file >= 0 || errno != EEXIST) {
            return file;
        }
    }
    return -1;  // GCOVR_EXCL_LINE: 100 names of this pid and clock stamp cannot all be taken
}

// Gives the new file the old one's access before any text is in it: its group, its ACL and
// its permission bits, exactly where the system lets it. The file was made open to its owner
// alone, so that no step on the way opens it to anyone else. Where the group cannot be carried
// (one that the account is not in) or the ACL cannot be set (a file system without ACLs), the
// new file gets no ACL and, for group and others, only what every one of them had of the old
// file: its access is narrowed, never widened. A file system without POSIX modes (FAT) cannot
// take them; the save goes on all the same.
void keepOldAccess(int file, const OldEntry& old) {
    if (!old.mode) {
        return;
    }
    bool exact = fchown(file, static_cast<uid_t>(-1), old.group) == 0;
#if defined(__linux__)
    // The old ACL replaces, in one step, whatever ACL the folder's default ACL gave the new file;
    // the mode that goes with it is the old file's too.
    if (exact && old.acl && !old.acl->empty()) {
        if (fsetxattr(file, kAccessAcl, old.acl->data(), old.acl->size(), 0) == 0) {
            fchmod(file, *old.mode);
            return;
        }
        exact = false;
    }
    // No ACL where the old file had none, nor where its own cannot be set.
    exact = (fremovexattr(file, kAccessAcl) == 0 || errno == ENODATA || errno == ENOTSUP) &&
            exact && old.acl && old.acl->empty();
#endif
    const mode_t all = accessOfAll(old);
    fchmod(file, exact ? *old.mode : (*old.mode & 0700) | all << 3 | all);
}

// Writes the whole text, flushes it to the disk and closes the file. False on any failure: a
// full disk, a file size limit, an I/O error.
bool writeOut(int file, std::string_view text) {
    bool written = true;
    while (written && !text.empty()) {
        const ssize_t n = write(file, text.data(), text.size());
        if (n > 0) {
            text.remove_prefix(static_cast<std::size_t>(n));
        } else if (n >= 0 || errno != EINTR) {
            written = false;
        }
    }
    written = written && fsync(file) == 0;
    return close(file) == 0 && written;
}

// The new file takes the name in one step: the name holds the old text or the new, whole. The
// new name on the disk too; some file systems cannot sync a folder, and the file itself is safe
// by then, so that is no failure.
bool putInPlace(int directory, const std::string& partial, const std::string& fileName) {
    if (renameat(directory, partial.c_str(), directory, fileName.c_str()) != 0) {
        return false;
    }
    fsync(directory);
    return true;
}

// Writes `text` into a new file in `directory` that then takes the name `fileName`; on any
// failure the new file is removed and the old one stays as it was.
FileSave saveInto(int directory, const std::string& fileName, std::string_view text,
                  const OldEntry& old) {
    std::string partial;
    const int file = makeNewFile(directory, fileName, old.mode ? *old.mode & 0700 : 0666, partial);
    if (file < 0) {
        return FileSave::notCreated;
    }
    keepOldAccess(file, old);
    if (writeOut(file, text) && putInPlace(directory, partial, fileName)) {
        return FileSave::saved;
    }
    unlinkat(directory, partial.c_str(), 0);
    return FileSave::notWritten;
}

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

FileSave replaceFile(const std::string& folder, const std::string& fileName,
                     std::string_view text) {
    // A path with a NUL in it would name another, shorter path.
    if (folder.find('\0') != std::string::npos || fileName.find('\0') != std::string::npos) {
        return FileSave::notCreated;  // GCOVR_EXCL_LINE: no desktop found here can hold a NUL
    }
    // The folder is held open, so that the new file and the name it takes lie in the folder
    // that was checked, whatever happens to its path meanwhile.
    const int directory = openFolder(folder);
    if (directory < 0) {
        return FileSave::notCreated;
    }
    const OldEntry old = oldEntry(directory, fileName);
    FileSave saved = FileSave::notCreated;
    if (old.replaceable) {
        const HeldSignals held = holdSignals();
        saved = saveInto(directory, fileName, text, old);
        close(directory);
        releaseSignals(held);
    } else {
        close(directory);
    }
    return saved;
}

void keepOwnWindowReadable() {
    // A terminal window stays open after its program ends: nothing to wait for.
}

}  // namespace platform
