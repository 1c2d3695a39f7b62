// The access that a saved file keeps of the file that it replaces: see access.h.
#include "access.h"

#include <algorithm>

namespace platform {
namespace {

// The old file's access class by class, as the kernel grants it: an ACL's mask already applied
// to the entries that it bounds (named users, owning group, named groups).
struct Classes {
    unsigned owner = 0;
    Acl users;
    unsigned group = 0;
    Acl groups;
    unsigned other = 0;
};

Classes classesOf(const OldAccess& old) {
    Classes classes;
    classes.owner = (old.mode >> 6) & 07;
    if (!old.acl) {
        return classes;  // nobody but the owner may be counted on
    }
    // Linux consults an ACL only where the mode's group bits, its mask, grant something: where
    // they grant nothing, the named users and groups fall among the owning group or the others,
    // as they would without an ACL.
    if (old.acl->empty() || (old.mode & 070) == 0) {
        classes.group = (old.mode >> 3) & 07;
        classes.other = old.mode & 07;
        return classes;
    }
    unsigned mask = 07;
    for (const AclEntry& entry : *old.acl) {
        if (entry.tag == aclMask) {
            mask = entry.permissions & 07;
        }
    }
    for (const AclEntry& entry : *old.acl) {
        const unsigned permissions = entry.permissions & 07;
        if (entry.tag == aclUserObj) {
            classes.owner = permissions;
        } else if (entry.tag == aclUser) {
            classes.users.push_back({aclUser, permissions & mask, entry.id});
        } else if (entry.tag == aclGroupObj) {
            classes.group = permissions & mask;
        } else if (entry.tag == aclGroup) {
            classes.groups.push_back({aclGroup, permissions & mask, entry.id});
        } else if (entry.tag == aclOther) {
            classes.other = permissions;
        }
    }
    return classes;
}

// What every one of `entries` had: the bits that they share.
unsigned sharedBy(const Acl& entries) {
    unsigned shared = 07;
    for (const AclEntry& entry : entries) {
        shared &= entry.permissions;
    }
    return shared;
}

void sortById(Acl& entries) {
    std::sort(entries.begin(), entries.end(),
              [](const AclEntry& a, const AclEntry& b) { return a.id < b.id; });
}

unsigned littleEndian(std::string_view bytes, std::size_t at, std::size_t length) {
    unsigned value = 0;
    for (std::size_t i = length; i > 0; --i) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + i - 1]);
    }
    return value;
}

constexpr unsigned kAclVersion = 2;
constexpr std::size_t kAclHeader = 4;
constexpr std::size_t kAclEntry = 8;

}  // namespace

NewAccess carriedAccess(const OldAccess& old, const MadeFile& made, AclRoom room) {
    if (!old.idsKnown) {
        return {(old.saverHad & 07) << 6, {}};
    }
    const bool sameOwner = made.owner == old.owner;
    const bool sameGroup = made.group == old.group;
    if (sameOwner && sameGroup && old.acl &&
        (old.acl->empty() ? room != AclRoom::unknown : room == AclRoom::settable)) {
        return {old.mode & 0777, *old.acl};
    }
    const Classes classes = classesOf(old);
    // The saver may become the owner: it keeps what it had.
    const unsigned owner = sameOwner ? classes.owner : old.saverHad & 07;

    // The named users. An old owner that no longer owns the file is named with its old bits, in
    // place of any entry that it had (passed over while it owned the file); an entry of the new
    // owner would be passed over now.
    Acl users;
    for (const AclEntry& entry : classes.users) {
        if (entry.id != made.owner && (sameOwner || entry.id != old.owner)) {
            users.push_back(entry);
        }
    }
    if (!sameOwner) {
        users.push_back({aclUser, classes.owner, old.owner});
    }

    // The named groups. The old group, where it no longer owns the file, is named with its bits;
    // a named entry of the new group becomes the owning group's. Else the new group's members
    // may be anyone who was not the owner or a named user: they get what all of them had.
    Acl groups = classes.groups;
    unsigned group = classes.group;
    if (!sameGroup) {
        groups.clear();
        group = classes.other & classes.group & sharedBy(classes.groups);
        for (const AclEntry& entry : classes.groups) {
            if (entry.id == made.group) {
                group = entry.permissions;
            } else {
                groups.push_back(entry);
            }
        }
        const auto named = std::find_if(groups.begin(), groups.end(), [&](const AclEntry& entry) {
            return entry.id == old.group;
        });
        if (named != groups.end()) {
            named->permissions |= classes.group;
        } else {
            groups.push_back({aclGroup, classes.group, old.group});
        }
    }

    if (room == AclRoom::settable) {
        if (users.empty() && groups.empty()) {
            return {owner << 6 | group << 3 | classes.other, {}};
        }
        sortById(users);
        sortById(groups);
        // Each entry holds no more than it grants, so that a mask of all of them narrows none.
        unsigned mask = group;
        for (const AclEntry& entry : users) {
            mask |= entry.permissions;
        }
        for (const AclEntry& entry : groups) {
            mask |= entry.permissions;
        }
        // Linux passes over an ACL whose mask grants nothing, and gives the named ones the
        // others' bits. Where no entry grants anything, the mask is the others' bits instead:
        // it bounds entries that grant nothing, and keeps the ACL consulted.
        if (mask == 0) {
            mask = classes.other;
        }
        Acl acl = {{aclUserObj, owner}};
        acl.insert(acl.end(), users.begin(), users.end());
        acl.push_back({aclGroupObj, group});
        acl.insert(acl.end(), groups.begin(), groups.end());
        acl.push_back({aclMask, mask});
        acl.push_back({aclOther, classes.other});
        return {owner << 6 | mask << 3 | classes.other, acl};
    }

    // The mode alone. The named users and the old owner now fall in the new group or among the
    // others; the members of the named groups, and of the old group where the file leaves it,
    // among the others unless they are in the new group.
    const unsigned everyUser = sharedBy(users);
    const unsigned others = classes.other & everyUser & sharedBy(groups);
    unsigned members = group & everyUser;
    if (room == AclRoom::unknown) {
        // Whom a leftover ACL names gets at most the group's bits, whoever it is.
        members &= others;
    }
    return {owner << 6 | members << 3 | others, {}};
}

std::optional<Acl> parsedAcl(std::string_view raw) {
    if (raw.size() < kAclHeader || (raw.size() - kAclHeader) % kAclEntry != 0 ||
        littleEndian(raw, 0, 4) != kAclVersion) {
        return std::nullopt;
    }
    Acl acl;
    for (std::size_t at = kAclHeader; at < raw.size(); at += kAclEntry) {
        acl.push_back(
            {littleEndian(raw, at, 2), littleEndian(raw, at + 2, 2), littleEndian(raw, at + 4, 4)});
    }
    return acl;
}

std::string rawAcl(const Acl& acl) {
    std::string raw;
    const auto put = [&raw](unsigned value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            raw.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
        }
    };
    put(kAclVersion, 4);
    for (const AclEntry& entry : acl) {
        put(entry.tag, 2);
        put(entry.permissions, 2);
        put(entry.id, 4);
    }
    return raw;
}

}  // namespace platform
