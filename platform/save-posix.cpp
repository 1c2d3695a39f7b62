// POSIX implementation of replaceFile (platform.h): the save of a file the way a careful editor
// saves it, Linux first, with the few places where macOS differs kept beside the Linux code.
//
// The steps, top to bottom: the folder is held open; what lies at the name is looked at (and a
// regular file's access read); every signal is held; the new file is made, open to its owner
// alone; it gets its owner, group, ACL and mode (access.h says which); the text is written and
// flushed; the new file takes the name; the signals are let go.
#include "access.h"
#include "platform.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/limits.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
namespace {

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

// ---- What lies at the name ----

#if defined(__linux__)
constexpr const char* kAccessAcl = "system.posix_acl_access";

// The access ACL of the entry `fileName` in the held folder; empty when it has none, and none
// when it cannot be read. It is read by the name, not through an open of the file (a write-only
// file cannot be opened for reading), through the folder's own descriptor as /proc shows it, so
// that it is the held folder's entry, never the end of a link at the name. Only the proc file
// system itself answers for that path: whatever else lies over /proc (a tmpfs with made-up
// entries) says nothing of the file, and what answers there must be the held folder and the file
// found in it (`file`): not another process's descriptors bound over this one's, nor a file
// renamed to the name since.
std::optional<Acl> accessAclOf(int directory, const std::string& fileName,
                               const struct stat& file) {
    struct statfs proc {};
    if (statfs("/proc/self/fd", &proc) != 0 || proc.f_type != PROC_SUPER_MAGIC) {
        return std::nullopt;
    }
    const std::string folderPath = "/proc/self/fd/" + std::to_string(directory);
    const std::string path = folderPath + "/" + fileName;
    struct stat held {};
    struct stat shownFolder {};
    struct stat shownFile {};
    if (fstat(directory, &held) != 0 || stat(folderPath.c_str(), &shownFolder) != 0 ||
        lstat(path.c_str(), &shownFile) != 0 || shownFolder.st_dev != held.st_dev ||
        shownFolder.st_ino != held.st_ino || shownFile.st_dev != file.st_dev ||
        shownFile.st_ino != file.st_ino) {
        return std::nullopt;
    }
    // No extended attribute is longer than XATTR_SIZE_MAX, so that one read takes it whole.
    std::string acl(XATTR_SIZE_MAX, '\0');
    const ssize_t size = lgetxattr(path.c_str(), kAccessAcl, acl.data(), acl.size());
    if (size < 0) {
        return errno == ENODATA || errno == ENOTSUP ? std::optional<Acl>(Acl{}) : std::nullopt;
    }
    acl.resize(static_cast<std::size_t>(size));
    return parsedAcl(acl);
}

// The first bytes of a small file such as those of /proc/sys; empty where it cannot be read.
std::string smallFileText(const char* path) {
    std::string text;
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file >= 0) {
        char buffer[256];
        const ssize_t n = read(file, buffer, sizeof buffer);
        if (n > 0) {
            text.assign(buffer, static_cast<std::size_t>(n));
        }
        close(file);
    }
    return text;
}

// Whether `id` may be one that this process's user namespace does not map: it is the
// overflow id that the kernel shows for those, and the namespace maps less than every id.
// `map` and `overflow` are /proc/self/uid_map and /proc/sys/fs/overflowuid, or the gid ones.
bool mayBeUnmapped(unsigned id, const char* map, const char* overflow) {
    const std::string shown = smallFileText(overflow);
    const unsigned long overflowId =
        shown.empty() ? 65534UL : std::strtoul(shown.c_str(), nullptr, 10);
    if (id != overflowId) {
        return false;
    }
    // The initial namespace's map, every id to itself: "0 0 4294967295", spaces aside.
    std::string everyId;
    for (const char c : smallFileText(map)) {
        if (c != ' ' && c != '\n') {
            everyId.push_back(c);
        }
    }
    return everyId != "004294967295";
}
#endif

// What lies at the name before the save: whether it may be replaced and, for a regular file,
// its access.
struct OldEntry {
    bool replaceable = true;
    std::optional<OldAccess> access;
};

// What this process might do with the entry `fileName` in the held folder, as the kernel judges.
unsigned accessOfSaver(int directory, const std::string& fileName) {
    const auto may = [&](int what) {
        return faccessat(directory, fileName.c_str(), what, AT_EACCESS) == 0;
    };
    return (may(R_OK) ? 04U : 0U) | (may(W_OK) ? 02U : 0U) | (may(X_OK) ? 01U : 0U);
}

// A folder at the name cannot be replaced by a file, and a file of the user's that they may not
// write (made read-only, say) is not replaced either: it could not be saved over. Anything else
// (a link, dangling or not, a FIFO, a device) is replaced, never followed.
OldEntry oldEntry(int directory, const std::string& fileName) {
    struct stat existing {};
    if (fstatat(directory, fileName.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0) {
        return {};
    }
    if (S_ISDIR(existing.st_mode)) {
        return {.replaceable = false, .access = std::nullopt};
    }
    if (!S_ISREG(existing.st_mode)) {
        return {};
    }
    OldAccess access{.mode = existing.st_mode & 0777U,
                     .owner = existing.st_uid,
                     .group = existing.st_gid,
                     .saverHad = accessOfSaver(directory, fileName)};
#if defined(__linux__)
    access.acl = accessAclOf(directory, fileName, existing);
    access.idsKnown =
        !mayBeUnmapped(existing.st_uid, "/proc/self/uid_map", "/proc/sys/fs/overflowuid") &&
        !mayBeUnmapped(existing.st_gid, "/proc/self/gid_map", "/proc/sys/fs/overflowgid");
#endif
    return {.replaceable = (access.saverHad & 02U) != 0, .access = access};
}

// ---- The end of the run, held off ----

// Every signal that can be blocked waits until the new file has taken the name or been removed,
// and then acts as it would have. A file size limit raises SIGXFSZ at the write that it stops:
// that one is taken back, and the write fails (EFBIG); one sent from outside waits like any.
//
// On Linux the mask is set by the system call itself: the C library keeps signals 32 and 33 for
// its threads and leaves them out of every mask that sigprocmask sets, so that they would still
// end the run mid-save. This program has no other thread, and loses nothing by holding them.
#if defined(__linux__)
// The kernel's signal set: one bit for each signal, signal n at bit n - 1. The kernel leaves
// SIGKILL and SIGSTOP out of every mask.
struct SignalMask {
    unsigned long words[(NSIG - 1) / (8 * sizeof(unsigned long))];
};

SignalMask everySignal() {
    SignalMask mask{};
    for (unsigned long& word : mask.words) {
        word = ~0UL;
    }
    return mask;
}

void setSignalMask(int how, const SignalMask* mask, SignalMask* previous) {
    syscall(SYS_rt_sigprocmask, how, mask, previous, sizeof(SignalMask));
}
#else
using SignalMask = sigset_t;

SignalMask everySignal() {
    SignalMask mask;
    sigfillset(&mask);
    return mask;
}

void setSignalMask(int how, const SignalMask* mask, SignalMask* previous) {
    sigprocmask(how, mask, previous);
}
#endif

SignalMask holdSignals() {
    SignalMask previous{};
    const SignalMask blocked = everySignal();
    setSignalMask(SIG_BLOCK, &blocked, &previous);
    return previous;
}

// A signal that came during the save acts now, as it would have then.
void releaseSignals(const SignalMask& previous) {
    setSignalMask(SIG_SETMASK, &previous, nullptr);
}

// The SIGXFSZ that a write past the file size limit raised, taken back. Linux sends it to the
// writing thread, as if this process had sent it, and such a signal is taken before one sent to
// the whole process. One that came from elsewhere (kill -XFSZ; from outside this process's pid
// namespace it names no sender) is no part of the failed write, and is sent again. macOS cannot
// tell who sent the one that it takes.
void takeBackFileSizeSignal() {
    sigset_t fileSize;
    sigemptyset(&fileSize);
    sigaddset(&fileSize, SIGXFSZ);
#if defined(__linux__)
    siginfo_t taken{};
    const timespec now{};
    if (sigtimedwait(&fileSize, &taken, &now) == SIGXFSZ && taken.si_pid != getpid()) {
        kill(getpid(), SIGXFSZ);
    }
#else
    sigset_t pending;
    int taken = 0;
    if (sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ) == 1) {
        sigwait(&fileSize, &taken);
    }
#endif
}

// ---- The new file ----

// The new file beside the old one, under a name of its own (".<name>.<pid>-<stamp>-<n>"), made
// exclusively: never an existing file, never through a link. -1 when it cannot be made.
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

// Gives the new file the old one's access before any text is in it. It was made open to its
// owner alone (a folder's default ACL then gives it a mask of nothing), and stays so until its
// owner and group are the ones that it keeps: the old owner where the saver may give it (root),
// the old group where the saver may. Its ACL and mode then open it to whom access.h's rule says,
// in one step each. A file system without POSIX modes (FAT) cannot take them; the save goes on
// all the same.
void keepOldAccess(int file, const OldAccess& old) {
    // Whether each is kept, the file itself says below. An id that may stand for another
    // account is given nothing.
    if (old.idsKnown && geteuid() != old.owner) {
        [[maybe_unused]] const int owner = fchown(file, old.owner, static_cast<gid_t>(-1));
    }
    if (old.idsKnown) {
        [[maybe_unused]] const int group = fchown(file, static_cast<uid_t>(-1), old.group);
    }
    struct stat now {};
    if (fstat(file, &now) != 0) {
        return;  // GCOVR_EXCL_LINE: the descriptor was just opened; it stays open to its owner
    }
    const MadeFile made{.owner = now.st_uid, .group = now.st_gid};
#if defined(__linux__)
    const NewAccess wanted = carriedAccess(old, made, AclRoom::settable);
    if (!wanted.acl.empty()) {
        const std::string acl = rawAcl(wanted.acl);
        if (fsetxattr(file, kAccessAcl, acl.data(), acl.size(), 0) == 0) {
            fchmod(file, wanted.mode);
            return;
        }
    }
    // No ACL where none is wanted, nor where the one wanted cannot be set: the one that the
    // folder's default ACL gave the new file goes.
    const bool noAcl = fremovexattr(file, kAccessAcl) == 0 || errno == ENODATA || errno == ENOTSUP;
    const AclRoom room = !noAcl               ? AclRoom::unknown
                         : wanted.acl.empty() ? AclRoom::settable
                                              : AclRoom::none;
#else
    // No ACL is carried: the new file has the one that the folder gives it (see the manual page).
    const AclRoom room = AclRoom::none;
#endif
    fchmod(file, carriedAccess(old, made, room).mode);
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
            if (n < 0 && errno == EFBIG) {
                takeBackFileSizeSignal();
            }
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
// failure the new file is removed and the old one stays as it was. Where it replaces a file, it
// starts with the old owner's bits for its own owner alone; where there was none, with 0666
// less the umask.
FileSave saveInto(int directory, const std::string& fileName, std::string_view text,
                  const OldEntry& old) {
    std::string partial;
    const int file =
        makeNewFile(directory, fileName, old.access ? old.access->mode & 0700 : 0666, partial);
    if (file < 0) {
        return FileSave::notCreated;
    }
    if (old.access) {
        keepOldAccess(file, *old.access);
    }
    if (writeOut(file, text) && putInPlace(directory, partial, fileName)) {
        return FileSave::saved;
    }
    unlinkat(directory, partial.c_str(), 0);
    return FileSave::notWritten;
}

}  // namespace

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
        const SignalMask previous = holdSignals();
        saved = saveInto(directory, fileName, text, old);
        close(directory);
        releaseSignals(previous);
    } else {
        close(directory);
    }
    return saved;
}

}  // namespace platform
