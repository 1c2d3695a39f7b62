// POSIX implementation of replaceFile (platform.h): the save of a file the way a careful editor
// saves it, Linux first, with the few places where macOS differs kept beside the Linux code
// (that code is not built here).
//
// A regular file at the name is replaced by a new file only where the new file can be the old
// one exactly: same owner, group, permission bits and extended attributes (the POSIX ACL among
// them). Everywhere else the old file is written in place, which keeps all of that by keeping
// its inode. The steps, top to bottom: the folder is held open; what lies at the name is looked
// at; every signal is held; then either the new file is made open to its owner alone, made the
// old one exactly, written, flushed and checked, and takes the name; or the old file is opened
// for writing, room for the text is reserved, and it is written, cut to length and flushed; the
// signals are let go.
#include "platform.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#if defined(__linux__)
#include <sys/syscall.h>
#elif defined(__APPLE__)
#include <sys/acl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// ---- Extended attributes ----

#if defined(__APPLE__)
// macOS's calls take a position and options besides; these are Linux's.
ssize_t flistxattr(int file, char* names, size_t size) {
    return ::flistxattr(file, names, size, 0);
}
ssize_t fgetxattr(int file, const char* name, void* value, size_t size) {
    return ::fgetxattr(file, name, value, size, 0, 0);
}
int fsetxattr(int file, const char* name, const void* value, size_t size, int flags) {
    return ::fsetxattr(file, name, value, size, 0, flags);
}
int fremovexattr(int file, const char* name) {
    return ::fremovexattr(file, name, 0);
}
#endif

// The access ACL, which Linux keeps among the extended attributes.
constexpr std::string_view kAccessAcl = "system.posix_acl_access";

// A file's extended attributes, name and bytes, by name.
using Attributes = std::vector<std::pair<std::string, std::string>>;

// The bytes that `get` (a call that takes a buffer and its size, and returns the size of what
// it gave, or what it would give to an empty buffer) gives: none where it fails, as where they
// grew between the two calls.
template <typename Get>
std::optional<std::string> bytesOf(const Get& get) {
    const ssize_t size = get(nullptr, 0);
    std::string bytes(size < 0 ? 0 : static_cast<std::size_t>(size), '\0');
    const ssize_t got = size < 0 ? size : get(bytes.data(), bytes.size());
    if (got < 0) {
        return std::nullopt;
    }
    bytes.resize(static_cast<std::size_t>(got));
    return bytes;
}

// The extended attributes of the open `file` that this process can see (an account does not see
// trusted.*); none when they cannot be read. security.capability is left out: the kernel drops
// it from a file that is written, as it drops the set-id bits, which a save does not keep either.
std::optional<Attributes> attributesOf(int file) {
    const std::optional<std::string> names =
        bytesOf([&](char* buffer, std::size_t size) { return flistxattr(file, buffer, size); });
    if (!names) {
        return errno == ENOTSUP ? std::optional<Attributes>(Attributes{}) : std::nullopt;
    }
    Attributes attributes;
    for (std::size_t at = 0; at < names->size();) {
        const std::size_t end = std::min(names->find('\0', at), names->size());
        std::string name = names->substr(at, end - at);
        at = end + 1;
        const char* const key = name.c_str();
        const std::optional<std::string> value =
            bytesOf([&](char* to, std::size_t room) { return fgetxattr(file, key, to, room); });
        if (!value) {
            return std::nullopt;
        }
        if (name != "security.capability") {
            attributes.emplace_back(std::move(name), *value);
        }
    }
    std::sort(attributes.begin(), attributes.end());
    return attributes;
}

#if defined(__APPLE__)
// macOS keeps ACLs apart from the extended attributes, where a new file could not take them.
bool hasExtendedAcl(int file) {
    const acl_t acl = acl_get_fd(file);
    acl_entry_t entry = nullptr;
    const bool any = acl != nullptr && acl_get_entry(acl, ACL_FIRST_ENTRY, &entry) == 0;
    if (acl != nullptr) {
        acl_free(acl);
    }
    return any;
}
#endif

// ---- What lies at the name ----

#if defined(__linux__)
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
// A file of such an id cannot be given its owner or group again: the id given would be
// whichever account it maps.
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

// A regular file at the name, as it was looked at.
struct OldFile {
    struct stat status {};
    // Its extended attributes, where a new file could be it exactly; none where it cannot be.
    std::optional<Attributes> attributes;
};

// What lies at the name before the save.
struct OldEntry {
    bool replaceable = true;
    std::optional<OldFile> file;
};

// Whether `opened`, a file opened by its name, is the regular file looked at as `looked`: the
// same device and inode, and unchanged since. A file made at the name meanwhile may have been
// given the freed inode's number, but not its time of change.
bool isFileLookedAt(const struct stat& opened, const struct stat& looked) {
#if defined(__APPLE__)
    const timespec openedChange = opened.st_ctimespec;
    const timespec lookedChange = looked.st_ctimespec;
#else
    const timespec openedChange = opened.st_ctim;
    const timespec lookedChange = looked.st_ctim;
#endif
    return S_ISREG(opened.st_mode) && opened.st_dev == looked.st_dev &&
           opened.st_ino == looked.st_ino && openedChange.tv_sec == lookedChange.tv_sec &&
           openedChange.tv_nsec == lookedChange.tv_nsec;
}

// The regular file looked at as `looked`, opened by its name in the held folder for `access`
// (O_RDONLY, O_WRONLY) and never through a link; a special file swapped in can neither block
// the open nor become the terminal. -1 where it cannot be opened, or is not that file now.
int openFileLookedAt(int directory, const std::string& fileName, int access,
                     const struct stat& looked) {
    const int file = openat(directory, fileName.c_str(),
                            access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat opened {};
    if (file >= 0 && (fstat(file, &opened) != 0 || !isFileLookedAt(opened, looked))) {
        close(file);
        return -1;
    }
    return file;
}

// Whether the save can give a new file the owner and group of `status`: the saver owns it or
// may give it (root), and neither is an id that the saver cannot name.
bool ownersCanBeKept(const struct stat& status) {
    const bool owner = geteuid() == status.st_uid || geteuid() == 0;
#if defined(__linux__)
    return owner &&
           !mayBeUnmapped(status.st_uid, "/proc/self/uid_map", "/proc/sys/fs/overflowuid") &&
           !mayBeUnmapped(status.st_gid, "/proc/self/gid_map", "/proc/sys/fs/overflowgid");
#else
    return owner;
#endif
}

// The attributes of the file looked at as `status`, read through a descriptor for reading (they
// cannot be read through one for its path alone), which needs no write-open: none where they
// cannot all be read, or where a new file cannot keep something that the file has.
std::optional<Attributes> attributesToKeep(int directory, const std::string& fileName,
                                           const struct stat& status) {
    const int file = openFileLookedAt(directory, fileName, O_RDONLY, status);
    if (file < 0) {
        return std::nullopt;
    }
    std::optional<Attributes> attributes = attributesOf(file);
#if defined(__APPLE__)
    if (hasExtendedAcl(file)) {
        attributes.reset();
    }
#endif
    close(file);
    return attributes;
}

// A folder at the name cannot be replaced by a file, and a file that the user may not write
// (made read-only, say) is not replaced either: it could not be saved over. Anything else (a
// link, dangling or not, a FIFO, a device) is replaced, never followed.
OldEntry oldEntry(int directory, const std::string& fileName) {
    struct stat status {};
    if (fstatat(directory, fileName.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return {};
    }
    if (S_ISDIR(status.st_mode)) {
        return {.replaceable = false, .file = std::nullopt};
    }
    if (!S_ISREG(status.st_mode)) {
        return {};
    }
    if (faccessat(directory, fileName.c_str(), W_OK, AT_EACCESS) != 0) {
        return {.replaceable = false, .file = std::nullopt};
    }
    OldFile old{.status = status, .attributes = std::nullopt};
    if (ownersCanBeKept(status)) {
        old.attributes = attributesToKeep(directory, fileName, status);
    }
    return {.replaceable = true, .file = old};
}

// ---- The end of the run, held off ----

// Every signal that can be blocked waits until the save is over or undone, on either path,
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

// ---- Writing ----

// Writes the whole text where the file's offset stands. False on any failure: a full disk, a
// file size limit (its SIGXFSZ taken back), an I/O error.
bool writeAll(int file, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = write(file, text.data(), text.size());
        if (n > 0) {
            text.remove_prefix(static_cast<std::size_t>(n));
        } else if (n >= 0 || errno != EINTR) {
            if (n < 0 && errno == EFBIG) {
                takeBackFileSizeSignal();
            }
            return false;
        }
    }
    return true;
}

// ---- A new file that takes the name ----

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

bool sameOwners(int file, const struct stat& old) {
    struct stat now {};
    return fstat(file, &now) == 0 && now.st_uid == old.st_uid && now.st_gid == old.st_gid;
}

// Whether the open `file` is the old one exactly: owner, group, permission bits, attributes.
bool isExactly(int file, const OldFile& old) {
    struct stat now {};
    return sameOwners(file, old.status) && fstat(file, &now) == 0 &&
           (now.st_mode & 0777) == (old.status.st_mode & 0777) &&
           attributesOf(file) == old.attributes;
}

// Makes the new file, open to its owner alone, the old one exactly: its owner (root gives it),
// then its group; only once those are the old ones its attributes, the ACL last, whatever the
// folder gave it removed; then its permission bits. Whether each step took, the file says.
bool madeExactly(int file, const OldFile& old) {
    if (geteuid() != old.status.st_uid) {
        [[maybe_unused]] const int owner = fchown(file, old.status.st_uid, static_cast<gid_t>(-1));
    }
    [[maybe_unused]] const int group = fchown(file, static_cast<uid_t>(-1), old.status.st_gid);
    if (!sameOwners(file, old.status)) {
        return false;
    }
    for (const auto& [name, value] : attributesOf(file).value_or(Attributes{})) {
        fremovexattr(file, name.c_str());
    }
    for (const bool acl : {false, true}) {
        for (const auto& [name, value] : *old.attributes) {
            if ((name == kAccessAcl) == acl) {
                fsetxattr(file, name.c_str(), value.data(), value.size(), 0);
            }
        }
    }
    fchmod(file, old.status.st_mode & 0777);
    return isExactly(file, old);
}

// Writes `text` into a new file in `directory` that then takes the name `fileName`; on any
// failure the new file is removed and the old one stays as it was. Where it replaces `old`, it
// is made that file exactly, and checked again once flushed: none where it is not. Where there
// was none, it has 0666 less the umask. notCreated where no new file can be made.
std::optional<FileSave> saveRenamed(int directory, const std::string& fileName,
                                    std::string_view text, const std::optional<OldFile>& old) {
    std::string partial;
    const int file =
        makeNewFile(directory, fileName, old ? old->status.st_mode & 0700 : 0666, partial);
    if (file < 0) {
        return FileSave::notCreated;
    }
    std::optional<FileSave> saved = std::nullopt;
    if (!old || madeExactly(file, *old)) {
        saved = writeAll(file, text) && fsync(file) == 0 ? FileSave::saved : FileSave::notWritten;
    }
    if (saved == FileSave::saved && old && !isExactly(file, *old)) {
        saved = std::nullopt;
    }
    // The new file takes the name in one step: the name holds the old text or the new, whole.
    // The new name on the disk too; some file systems cannot sync a folder, and the file itself
    // is safe by then, so that is no failure.
    if (close(file) == 0 && saved == FileSave::saved &&
        renameat(directory, partial.c_str(), directory, fileName.c_str()) == 0) {
        fsync(directory);
        return FileSave::saved;
    }
    unlinkat(directory, partial.c_str(), 0);
    return saved == FileSave::saved ? FileSave::notWritten : saved;
}

// ---- The old file written in place ----

// Reserves `size` bytes for the file without changing its length or text, so that no full disk
// stops the write halfway. Where the file system cannot reserve (NFS, some FUSE), the write goes
// on only where the old file's first `size` bytes hold data, no hole, so that the write takes
// no room that the file does not already have (on a file system that writes in place).
bool reserved(int file, off_t size) {
#if defined(__linux__)
    if (fallocate(file, FALLOC_FL_KEEP_SIZE, 0, size) == 0) {
        return true;
    }
#elif defined(__APPLE__)
    fstore_t store{.fst_flags = F_ALLOCATEALL, .fst_posmode = F_PEOFPOSMODE, .fst_length = size};
    if (fcntl(file, F_PREALLOCATE, &store) != -1) {
        return true;
    }
#endif
    // No file size limit stops it: the limit was compared with the text before, and a
    // reservation that keeps the file's length is not held to it.
    if (errno != EOPNOTSUPP && errno != ENOSYS) {
        return false;
    }
    // The first hole lies at the file's end where it has none; the text is then written from
    // the start.
    const off_t hole = lseek(file, 0, SEEK_HOLE);
    return hole >= size && lseek(file, 0, SEEK_SET) == 0;
}

// Writes `text` over the old file looked at as `old`, opened as the regular file that was looked
// at and never through a link: notCreated where it cannot be opened so or now has another name
// too, notWritten where a size limit or a full disk would stop the write or a step fails. Until
// the first byte is written the old file is whole.
FileSave saveInPlace(int directory, const std::string& fileName, std::string_view text,
                     const struct stat& old) {
    const int file = openFileLookedAt(directory, fileName, O_WRONLY, old);
    if (file < 0) {
        return FileSave::notCreated;
    }
    struct stat opened {};
    rlimit limit{};
    const auto size = static_cast<off_t>(text.size());
    FileSave saved = FileSave::notCreated;
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 ||
        (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < text.size()) ||
        !reserved(file, size)) {
        saved = FileSave::notWritten;
    } else if (fstat(file, &opened) != 0 || opened.st_nlink != 1) {
        saved = FileSave::notCreated;
    } else if (writeAll(file, text) && ftruncate(file, size) == 0 && fsync(file) == 0) {
        saved = FileSave::saved;
    } else {
        saved = FileSave::notWritten;
    }
    return close(file) != 0 && saved == FileSave::saved ? FileSave::notWritten : saved;
}

// Saves by rename where that gives the name the old file exactly, else in place (where no new
// file can be made too); a file with another name, which in place would write too, is refused
// there.
FileSave saveInto(int directory, const std::string& fileName, std::string_view text,
                  const OldEntry& old) {
    if (!old.file || old.file->attributes) {
        const std::optional<FileSave> renamed = saveRenamed(directory, fileName, text, old.file);
        if (!old.file) {
            return renamed.value_or(FileSave::notCreated);
        }
        // Where no new file can be made in the folder (a folder that the saver may not write,
        // no inode left), the old file is written in place, as where it cannot be made exactly.
        if (renamed && *renamed != FileSave::notCreated) {
            return *renamed;
        }
    }
    if (old.file->status.st_nlink != 1) {
        return FileSave::notCreated;
    }
    return saveInPlace(directory, fileName, text, old.file->status);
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
