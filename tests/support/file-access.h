// Who may do what with a file: its mode, owner, group and POSIX access ACL as the tests write and
// read them (the raw system.posix_acl_access attribute), and the kernel's own answer to whether a
// given user, with given groups, may read, write or execute it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mawtest {

constexpr const char* kAccessAcl = "system.posix_acl_access";
constexpr const char* kDefaultAcl = "system.posix_acl_default";

// The tags of an ACL's entries, as the kernel's raw attribute gives them.
enum AclTag : unsigned {
    userObj = 0x01,
    user = 0x02,
    groupObj = 0x04,
    group = 0x08,
    mask = 0x10,
    other = 0x20,
};
constexpr unsigned kNoId = 0xFFFFFFFF;

struct AclEntry {
    unsigned tag;
    unsigned permissions;
    unsigned id = kNoId;
    bool operator==(const AclEntry&) const = default;
};
// An ACL, its entries in the kernel's order (by tag, then id); none at all when empty.
using Acl = std::vector<AclEntry>;

// The ACL of the attribute `name` of `path` (never followed); empty when it has none, none when
// it cannot be read.
std::optional<Acl> aclOf(const std::filesystem::path& path, const char* name);
// Sets (or, for an empty ACL, removes) the attribute `name` of `path`; errno's text on failure.
std::string setAcl(const std::filesystem::path& path, const char* name, const Acl& acl);

// What a file lets whom do.
struct Access {
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    Acl acl;
};

// "rwx", "r--"...
std::string bits(unsigned permissions);
// One line: "0640 4242:4242 user::rw-,user:5555:rw-,..." or "... (no ACL)".
std::string describe(const Access& access);
// As getfacl shows it, a line each: owner, group, flags, then the entries (those of the mode
// where there is no ACL), each indented by `indent`.
std::string getfaclText(const Access& access, const std::string& indent = "    ");
// The access of `file` (never followed); a test failure when it cannot be read.
Access accessOf(const std::filesystem::path& file);

// Someone who might open a file: a user id, its group id, and its supplementary groups.
struct Identity {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
};
std::string describe(const Identity& identity);

// What the kernel lets `identity` do with the entry `name` of the folder held open as `folder`:
// read (4), write (2), execute (1). A child takes the identity's groups and ids, real and
// effective alike, and asks with the raw faccessat system call, which checks the real ids (the C
// library's faccessat with AT_EACCESS may fall back to a look at the mode bits alone). Asked
// relative to the folder, so that the folders on the way there do not matter, only the folder
// itself, which the identity must be able to search. The process must be root (of the initial
// user namespace, or of one of subordinate ids) to take another identity. None when the child
// could not take the identity or ask.
std::optional<unsigned> kernelAllows(int folder, const std::string& name, const Identity& identity);

}  // namespace mawtest
