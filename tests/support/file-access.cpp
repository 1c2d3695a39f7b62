#include "file-access.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <sstream>

#include "system-calls.h"

namespace mawtest {
namespace {

namespace fs = std::filesystem;

std::string rawAcl(const Acl& acl) {
    std::string raw;
    const auto put = [&raw](unsigned value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            raw.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
        }
    };
    put(2, 4);
    for (const AclEntry& entry : acl) {
        put(entry.tag, 2);
        put(entry.permissions, 2);
        put(entry.id, 4);
    }
    return raw;
}

unsigned littleEndian(const std::string& raw, std::size_t at, int bytes) {
    unsigned value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = value << 8 | static_cast<unsigned char>(raw[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

const char* tagName(unsigned tag) {
    switch (tag) {
        case userObj:
        case user:
            return "user";
        case groupObj:
        case group:
            return "group";
        case mask:
            return "mask";
        case other:
            return "other";
        default:
            return "?";
    }
}

}  // namespace

std::optional<Acl> aclOf(const fs::path& path, const char* name) {
    std::string raw(4096, '\0');
    const ssize_t size = ::lgetxattr(path.c_str(), name, raw.data(), raw.size());
    if (size < 0) {
        if (errno == ENODATA) {
            return Acl{};
        }
        return std::nullopt;
    }
    raw.resize(static_cast<std::size_t>(size));
    Acl acl;
    for (std::size_t at = 4; at + 8 <= raw.size(); at += 8) {
        acl.push_back(
            {littleEndian(raw, at, 2), littleEndian(raw, at + 2, 2), littleEndian(raw, at + 4, 4)});
    }
    return acl;
}

std::string setAcl(const fs::path& path, const char* name, const Acl& acl) {
    if (acl.empty()) {
        return ::lremovexattr(path.c_str(), name) == 0 || errno == ENODATA ? "" : errnoText(name);
    }
    const std::string raw = rawAcl(acl);
    return ::lsetxattr(path.c_str(), name, raw.data(), raw.size(), 0) == 0 ? "" : errnoText(name);
}

std::string bits(unsigned permissions) {
    return std::string(permissions & 4 ? "r" : "-") + (permissions & 2 ? "w" : "-") +
           (permissions & 1 ? "x" : "-");
}

std::string describe(const Access& access) {
    std::ostringstream text;
    text << "0" << std::oct << access.mode << std::dec << " " << access.owner << ":"
         << access.group;
    const char* separator = " ";
    for (const AclEntry& entry : access.acl) {
        text << separator << tagName(entry.tag) << ":"
             << (entry.id == kNoId ? "" : std::to_string(entry.id)) << ":"
             << bits(entry.permissions);
        separator = ",";
    }
    if (access.acl.empty()) {
        text << " (no ACL)";
    }
    return text.str();
}

std::string getfaclText(const Access& access, const std::string& indent) {
    std::ostringstream text;
    text << indent << "# mode: 0" << std::oct << access.mode << std::dec << "\n";
    text << indent << "# owner: " << access.owner << "\n";
    text << indent << "# group: " << access.group << "\n";
    const mode_t special = access.mode & 07000;
    if (special != 0) {
        text << indent << "# flags: " << (special & S_ISUID ? "s" : "-")
             << (special & S_ISGID ? "s" : "-") << (special & S_ISVTX ? "t" : "-") << "\n";
    }
    Acl entries = access.acl;
    if (entries.empty()) {
        entries = {{userObj, (access.mode >> 6) & 7u},
                   {groupObj, (access.mode >> 3) & 7u},
                   {other, access.mode & 7u}};
    }
    for (const AclEntry& entry : entries) {
        text << indent << tagName(entry.tag) << ":"
             << (entry.id == kNoId ? "" : std::to_string(entry.id)) << ":"
             << bits(entry.permissions) << "\n";
    }
    return text.str();
}

Access accessOf(const fs::path& file) {
    struct stat status {};
    Access access;
    if (::lstat(file.c_str(), &status) != 0) {
        ADD_FAILURE() << errnoText("lstat " + file.string());
        return access;
    }
    access = {static_cast<mode_t>(status.st_mode & 07777), status.st_uid, status.st_gid, {}};
    const std::optional<Acl> acl = aclOf(file, kAccessAcl);
    if (!acl) {
        ADD_FAILURE() << errnoText("the ACL of " + file.string());
    }
    access.acl = acl.value_or(Acl{});
    return access;
}

std::string describe(const Identity& identity) {
    std::ostringstream text;
    text << "user " << identity.uid << " (group " << identity.gid << ", groups {";
    for (const gid_t group : identity.groups) {
        text << " " << group;
    }
    text << " })";
    return text.str();
}

std::optional<unsigned> kernelAllows(int folder, const std::string& name,
                                     const Identity& identity) {
    const pid_t child = ::fork();
    if (child < 0) {
        return std::nullopt;
    }
    if (child == 0) {
        if (::setgroups(identity.groups.size(), identity.groups.data()) != 0 ||
            ::setresgid(identity.gid, identity.gid, identity.gid) != 0 ||
            ::setresuid(identity.uid, identity.uid, identity.uid) != 0) {
            ::_exit(100);
        }
        int allowed = 0;
        for (const auto& [mode, bit] : {std::pair{R_OK, 4}, {W_OK, 2}, {X_OK, 1}}) {
            if (::syscall(SYS_faccessat, folder, name.c_str(), mode) == 0) {
                allowed |= bit;
            } else if (errno != EACCES) {
                ::_exit(101);
            }
        }
        ::_exit(allowed);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 7) {
        return std::nullopt;
    }
    return static_cast<unsigned>(WEXITSTATUS(status));
}

}  // namespace mawtest
