// The access that a saved file keeps of the file that it replaces, worked out from the old file's
// owner, group, mode and access ACL, and from what the new file could be given: a pure rule,
// which the POSIX platform layer applies (save-posix.cpp) and tests/access_test.cpp checks row by
// row. Permission bits are read (4), write (2) and execute (1); a mode is nine of them, owner,
// group, others.
//
// The rule: nobody but the saver may do with the new file anything that they might not do with
// the old one, and whoever might read, write or execute the old file keeps that wherever an ACL
// entry, the old owner or the old group can carry it. Only what nothing can carry is narrowed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// An access ACL's entries, with the tags that the kernel gives them.
enum AclTag : unsigned {
    aclUserObj = 0x01,
    aclUser = 0x02,
    aclGroupObj = 0x04,
    aclGroup = 0x08,
    aclMask = 0x10,
    aclOther = 0x20,
};
// The id of the entries that name no one (owner, owning group, mask, others).
constexpr unsigned kNoAclId = 0xFFFFFFFF;

struct AclEntry {
    unsigned tag = 0;
    unsigned permissions = 0;
    unsigned id = kNoAclId;
    bool operator==(const AclEntry&) const = default;
};
// An ACL in the kernel's order: owner, named users by id, owning group, named groups by id, mask,
// others. Empty: the file has none, and its mode alone says who may do what.
using Acl = std::vector<AclEntry>;

// The old file, as the save found it.
struct OldAccess {
    unsigned mode = 0;  // its permission bits, 0 to 0777
    unsigned owner = 0;
    unsigned group = 0;
    // Its access ACL; none where that could not be read (then nobody but the owner may be
    // counted on to have had anything).
    std::optional<Acl> acl = Acl{};
    // What the saver might do with the old file, as the kernel answered for each bit.
    unsigned saverHad = 0;
    // Whether its owner and group are ids that the saver can name. In a user namespace, an id
    // that it does not map is shown as the overflow id, which may also map another account:
    // such a file can be given to no one, nor anyone named in an ACL.
    bool idsKnown = true;
};

// The new file as the save could make it: the owner and the group that it has.
struct MadeFile {
    unsigned owner = 0;
    unsigned group = 0;
};

// Whether the new file can take an ACL.
enum class AclRoom {
    settable,  // it can
    none,      // it cannot, and it has none
    // It cannot take the one that the rule asks for, and may still hold the ACL that the folder's
    // default ACL gave it, whose named users and groups the mask bounds.
    unknown,
};

// The new file's access: its mode and its access ACL (empty: none).
struct NewAccess {
    unsigned mode = 0;
    Acl acl;
    bool operator==(const NewAccess&) const = default;
};

// The access that the new file `made` gets in place of `old`.
// - Owner or group unknown: the saver's own bits, and nothing for anyone else.
// - Same owner, same group, ACL known and (if any) settable: the old mode and ACL, exactly.
// - Else, where an ACL can be set: the ACL that carries each one's access, with the old owner
//   named (user:<old owner>) where the owner changes and the old group named where the group
//   changes; the new owning group gets what its members are sure to have had.
// - Else the mode alone, narrowed: the new group and others get only what everyone whom those
//   classes might now hold had of the old file.
NewAccess carriedAccess(const OldAccess& old, const MadeFile& made, AclRoom room);

// The ACL in the kernel's raw form (system.posix_acl_access: a version word, then entries of a
// tag, permission bits and an id, all little-endian); none when `raw` is not one.
std::optional<Acl> parsedAcl(std::string_view raw);
std::string rawAcl(const Acl& acl);

}  // namespace platform
