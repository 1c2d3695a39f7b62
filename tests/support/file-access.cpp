#include "file-access.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <iomanip>
#include <sstream>

#include "system-calls.h"

namespace mawtest {
namespace {

namespace fs = std::filesystem;

std::string octal(mode_t mode) {
    std::ostringstream text;
    text << "0" << std::oct << mode;
    return text.str();
}

// An attribute's value as getfattr shows it: in quotes where it is printable text, else in hex.
std::string shownValue(const std::string& value) {
    const bool text = std::all_of(value.begin(), value.end(), [](char c) {
        return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
    });
    if (text) {
        return "\"" + value + "\"";
    }
    std::ostringstream hex;
    hex << "0x" << std::hex << std::setfill('0');
    for (const char c : value) {
        hex << std::setw(2) << static_cast<unsigned>(static_cast<unsigned char>(c));
    }
    return hex.str();
}

// The ACL of `file` as getfacl shows it, with numeric ids and the effective bits where the mask
// narrows them; libacl's own text of the file's attribute.
std::string aclTextOf(const fs::path& file) {
    const acl_t acl = ::acl_get_file(file.c_str(), ACL_TYPE_ACCESS);
    if (acl == nullptr) {
        return errnoText("acl_get_file " + file.string()) + "\n";
    }
    char* text = ::acl_to_any_text(acl, nullptr, '\n', TEXT_SOME_EFFECTIVE | TEXT_NUMERIC_IDS);
    std::string shown = text != nullptr ? std::string(text) + "\n" : "(no text)\n";
    ::acl_free(text);
    ::acl_free(acl);
    return shown;
}

}  // namespace

std::string setAcl(const fs::path& path, AclType type, const std::string& text) {
    if (text.empty()) {
        if (type == AclType::folderDefault) {
            return ::acl_delete_def_file(path.c_str()) == 0 ? "" : errnoText("acl_delete_def_file");
        }
        return ::lremovexattr(path.c_str(), "system.posix_acl_access") == 0 || errno == ENODATA
                   ? ""
                   : errnoText("removing the access ACL of " + path.string());
    }
    const acl_t acl = ::acl_from_text(text.c_str());
    if (acl == nullptr) {
        return errnoText("acl_from_text \"" + text + "\"");
    }
    const int set = ::acl_set_file(
        path.c_str(), type == AclType::access ? ACL_TYPE_ACCESS : ACL_TYPE_DEFAULT, acl);
    const std::string failure = set == 0 ? "" : errnoText("acl_set_file \"" + text + "\"");
    ::acl_free(acl);
    return failure;
}

std::string bits(unsigned permissions) {
    return std::string(permissions & 4 ? "r" : "-") + (permissions & 2 ? "w" : "-") +
           (permissions & 1 ? "x" : "-");
}

FileState fileStateOf(const fs::path& file) {
    FileState state;
    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0) {
        ADD_FAILURE() << errnoText("lstat " + file.string());
        return state;
    }
    state.device = status.st_dev;
    state.inode = status.st_ino;
    state.names = status.st_nlink;
    state.mode = status.st_mode & 07777;
    state.owner = status.st_uid;
    state.group = status.st_gid;
    // No list of names and no attribute is longer than XATTR_LIST_MAX and XATTR_SIZE_MAX.
    std::string names(65536, '\0');
    const ssize_t listed = ::llistxattr(file.c_str(), names.data(), names.size());
    if (listed < 0) {
        ADD_FAILURE() << errnoText("llistxattr " + file.string());
        return state;
    }
    names.resize(static_cast<std::size_t>(listed));
    for (std::size_t at = 0; at < names.size();) {
        const std::string name = names.c_str() + at;
        at += name.size() + 1;
        std::string value(65536, '\0');
        const ssize_t size = ::lgetxattr(file.c_str(), name.c_str(), value.data(), value.size());
        if (size < 0) {
            ADD_FAILURE() << errnoText("lgetxattr " + name + " of " + file.string());
            continue;
        }
        value.resize(static_cast<std::size_t>(size));
        state.attributes[name] = value;
    }
    state.aclText = S_ISREG(status.st_mode) || S_ISDIR(status.st_mode) ? aclTextOf(file) : "";
    return state;
}

std::string getfaclText(const FileState& state, const std::string& indent) {
    std::ostringstream text;
    text << indent << "# inode: " << state.inode << ", names: " << state.names << "\n";
    text << indent << "# mode: " << octal(state.mode) << "\n";
    text << indent << "# owner: " << state.owner << "\n";
    text << indent << "# group: " << state.group << "\n";
    const mode_t special = state.mode & 07000;
    if (special != 0) {
        text << indent << "# flags: " << (special & S_ISUID ? "s" : "-")
             << (special & S_ISGID ? "s" : "-") << (special & S_ISVTX ? "t" : "-") << "\n";
    }
    std::istringstream acl(state.aclText);
    for (std::string line; std::getline(acl, line);) {
        text << indent << line << "\n";
    }
    for (const auto& [name, value] : state.attributes) {
        if (!name.starts_with("system.posix_acl_")) {
            text << indent << name << "=" << shownValue(value) << "\n";
        }
    }
    return text.str();
}

std::string inexactness(const FileState& old, const FileState& now,
                        const std::set<std::string>& mayBeLost) {
    std::ostringstream found;
    if (now.owner != old.owner) {
        found << "  the owner " << old.owner << " became " << now.owner << "\n";
    }
    if (now.group != old.group) {
        found << "  the group " << old.group << " became " << now.group << "\n";
    }
    if ((now.mode & 0777) != (old.mode & 0777)) {
        found << "  the permission bits " << octal(old.mode & 0777) << " became "
              << octal(now.mode & 0777) << "\n";
    }
    if ((now.mode & 07000 & ~old.mode) != 0) {
        found << "  the set-id bits " << octal(old.mode & 07000) << " became "
              << octal(now.mode & 07000) << "\n";
    }
    for (const auto& [name, value] : old.attributes) {
        const auto kept = now.attributes.find(name);
        if (kept == now.attributes.end()) {
            if (!mayBeLost.contains(name)) {
                found << "  the attribute " << name << " is gone\n";
            }
        } else if (kept->second != value && name.starts_with("system.posix_acl_")) {
            found << "  the ACL " << name << " differs (as getfacl shows it, above)\n";
        } else if (kept->second != value) {
            found << "  the attribute " << name << " was " << shownValue(value) << ", is "
                  << shownValue(kept->second) << "\n";
        }
    }
    for (const auto& [name, value] : now.attributes) {
        if (!old.attributes.contains(name)) {
            found << "  the attribute " << name << " is new: "
                  << (name.starts_with("system.posix_acl_") ? "(as getfacl shows it, above)"
                                                            : shownValue(value))
                  << "\n";
        }
    }
    return found.str();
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

std::vector<std::optional<unsigned>> kernelAnswers(int folder, const std::string& name,
                                                   const std::vector<Identity>& everyone) {
    std::vector<std::optional<unsigned>> answers;
    for (const Identity& identity : everyone) {
        answers.push_back(kernelAllows(folder, name, identity));
    }
    return answers;
}

std::string changedAnswers(const std::vector<Identity>& everyone,
                           const std::vector<std::optional<unsigned>>& before,
                           const std::vector<std::optional<unsigned>>& after) {
    std::ostringstream found;
    for (std::size_t i = 0; i < everyone.size(); ++i) {
        if (!before[i] || !after[i]) {
            found << "  the kernel could not be asked for " << describe(everyone[i]) << "\n";
        } else if (*before[i] != *after[i]) {
            const unsigned gained = *after[i] & ~*before[i];
            const unsigned lost = *before[i] & ~*after[i];
            found << "  " << describe(everyone[i]) << ": " << bits(*before[i]) << " before, "
                  << bits(*after[i]) << " after"
                  << (gained != 0 ? ", gained " + bits(gained) : std::string())
                  << (lost != 0 ? ", lost " + bits(lost) : std::string()) << "\n";
        }
    }
    return found.str();
}

}  // namespace mawtest
