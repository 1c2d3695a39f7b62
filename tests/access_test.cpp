// The access that a saved file keeps, row by row: an old file, the new file as the save could
// make it, and the access that the new file must get, worked out by hand from the rules of
// POSIX ACLs (acl(5)): the owner's entry for the owner; else a named user's entry; else, for
// whoever matches the owning group or a named group, the union of the entries that match; else
// others'; the mask bounds all but the owner's and others'. Linux consults the ACL only where
// the mode's group bits (the mask) grant something: else everyone but the owner and the owning
// group's members gets the others' bits, as without an ACL. Each row is a small fixture of one
// way to get it wrong. The whole program's rows, with the kernel's own files, are in
// native_save_access_test.cpp.
#include "access.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>

#include "tables.h"

namespace platform {

void PrintTo(const NewAccess& access, std::ostream* os) {
    *os << "0" << std::oct << access.mode << std::dec;
    for (const AclEntry& entry : access.acl) {
        *os << " {tag " << entry.tag << ", " << entry.permissions << ", id "
            << (entry.id == kNoAclId ? std::string("-") : std::to_string(entry.id)) << "}";
    }
}

}  // namespace platform

namespace mawtest {
namespace {

using platform::AclRoom;
using platform::kNoAclId;
using platform::NewAccess;
using platform::OldAccess;

// The old file's owner and group, the saver (an ordinary account), its own group, a group of
// the old file's ACL and a user that it names.
constexpr unsigned kOldOwner = 1000;
constexpr unsigned kOldGroup = 100;
constexpr unsigned kSaver = 2000;
constexpr unsigned kSaversGroup = 200;
constexpr unsigned kNamedGroup = 300;
constexpr unsigned kNamedUser = 5000;

platform::AclEntry owner(unsigned bits) {
    return {platform::aclUserObj, bits, kNoAclId};
}
platform::AclEntry user(unsigned id, unsigned bits) {
    return {platform::aclUser, bits, id};
}
platform::AclEntry owningGroup(unsigned bits) {
    return {platform::aclGroupObj, bits, kNoAclId};
}
platform::AclEntry group(unsigned id, unsigned bits) {
    return {platform::aclGroup, bits, id};
}
platform::AclEntry mask(unsigned bits) {
    return {platform::aclMask, bits, kNoAclId};
}
platform::AclEntry others(unsigned bits) {
    return {platform::aclOther, bits, kNoAclId};
}

struct CarriedCase {
    const char* name;
    OldAccess old;
    platform::MadeFile made;
    AclRoom room;
    NewAccess expected;
};

class CarriedAccess : public ::testing::TestWithParam<CarriedCase> {};

TEST_P(CarriedAccess, IsWhatTheAclRulesGive) {
    const CarriedCase& row = GetParam();
    EXPECT_EQ(platform::carriedAccess(row.old, row.made, row.room), row.expected);
}

const platform::MadeFile kSameOwnerAndGroup{kOldOwner, kOldGroup};
const platform::MadeFile kSameOwnerSaversGroup{kOldOwner, kSaversGroup};
const platform::MadeFile kSaverOldGroup{kSaver, kOldGroup};
const platform::MadeFile kSaverOwnGroup{kSaver, kSaversGroup};

INSTANTIATE_TEST_SUITE_P(
    Table, CarriedAccess,
    ::testing::Values(
        // ---- The saver owns the old file ----
        CarriedCase{"SameOwnerAndGroupWithoutAnAcl",
                    {.mode = 0640, .owner = kOldOwner, .group = kOldGroup, .saverHad = 06},
                    kSameOwnerAndGroup,
                    AclRoom::settable,
                    {0640, {}}},
        // Carried byte for byte: the named user's x, which the mask takes away, stays.
        CarriedCase{"SameOwnerAndGroupTheAclExactly",
                    {.mode = 0660,
                     .owner = kOldOwner,
                     .group = kOldGroup,
                     .acl = {{owner(6), user(kNamedUser, 7), owningGroup(4), mask(6), others(0)}},
                     .saverHad = 06},
                    kSameOwnerAndGroup,
                    AclRoom::settable,
                    {0660, {owner(6), user(kNamedUser, 7), owningGroup(4), mask(6), others(0)}}},
        // Without ACLs the group's members kept r only: the mask took their w.
        CarriedCase{"NarrowedTheMaskStillBoundsTheGroup",
                    {.mode = 0640,
                     .owner = kOldOwner,
                     .group = kOldGroup,
                     .acl = {{owner(6), owningGroup(6), mask(4), others(0)}},
                     .saverHad = 06},
                    kSameOwnerAndGroup,
                    AclRoom::none,
                    {0640, {}}},
        // The named user had r (rw under mask r); others rw. Without an ACL the user falls among
        // the group or the others: both get r.
        CarriedCase{"NarrowedTheMaskStillBoundsANamedUser",
                    {.mode = 0646,
                     .owner = kOldOwner,
                     .group = kOldGroup,
                     .acl = {{owner(6), user(kNamedUser, 6), owningGroup(6), mask(4), others(6)}},
                     .saverHad = 06},
                    kSameOwnerAndGroup,
                    AclRoom::none,
                    {0644, {}}},
        // Everyone but the owner had r: the others' entry gives it to whoever no entry names.
        CarriedCase{"NarrowedTheOthersKeepTheirEntry",
                    {.mode = 0644,
                     .owner = kOldOwner,
                     .group = kOldGroup,
                     .acl = {{owner(6), user(kNamedUser, 4), owningGroup(4), mask(4), others(4)}},
                     .saverHad = 06},
                    kSameOwnerAndGroup,
                    AclRoom::none,
                    {0644, {}}},
        // A 0644 file of a group that the saver is not in, on a file system without ACLs: all
        // had r, all keep it.
        CarriedCase{"NarrowedWithoutAnAclAllKeepWhatAllHad",
                    {.mode = 0644, .owner = kOldOwner, .group = kOldGroup, .saverHad = 06},
                    kSameOwnerSaversGroup,
                    AclRoom::none,
                    {0644, {}}},
        // The old group's members may not be told from others: both get what others had.
        CarriedCase{"NarrowedTheOldGroupsOwnBitsGo",
                    {.mode = 0640, .owner = kOldOwner, .group = kOldGroup, .saverHad = 06},
                    kSameOwnerSaversGroup,
                    AclRoom::none,
                    {0600, {}}},
        // The old group is named in an ACL instead; the new group's members, who may be in the
        // old group, get what both others and the old group had: nothing.
        CarriedCase{"TheOldGroupNamedWhereItCannotBeKept",
                    {.mode = 0640, .owner = kOldOwner, .group = kOldGroup, .saverHad = 06},
                    kSameOwnerSaversGroup,
                    AclRoom::settable,
                    {0640, {owner(6), owningGroup(0), group(kOldGroup, 4), mask(4), others(0)}}},
        // Others might read, the old group's members might not: a member of both groups still
        // may not, so that the new group gets nothing either. A mask of nothing would have the
        // kernel pass the ACL over and let the old group read as others: the mask is r, which
        // bounds entries of nothing.
        CarriedCase{"TheOldGroupShutOutAndOthersNot",
                    {.mode = 0604, .owner = kOldOwner, .group = kOldGroup, .saverHad = 06},
                    kSameOwnerSaversGroup,
                    AclRoom::settable,
                    {0644, {owner(6), owningGroup(0), group(kOldGroup, 0), mask(4), others(4)}}},
        // With a mask of nothing the kernel passed the old ACL over: the named user and group,
        // shut out by their entries on paper, might read and write as others.
        CarriedCase{"AnOldMaskOfNothingLeftTheNamedOnesAsOthers",
                    {.mode = 0606,
                     .owner = kOldOwner,
                     .group = kOldGroup,
                     .acl = {{owner(6), user(kNamedUser, 0), owningGroup(0), group(kNamedGroup, 0),
                              mask(0), others(6)}},
                     .saverHad = 06},
                    kSameOwnerSaversGroup,
                    AclRoom::settable,
                    {0666, {owner(6), owningGroup(0), group(kOldGroup, 0), mask(6), others(6)}}},
        CarriedCase{"AnOldMaskOfNothingNarrowedAsWithoutAnAcl",
                    {.mode = 0604,
                     .owner = kOldOwner,
                     .group = kOldGroup,
                     .acl = {{owner(6), user(kNamedUser, 4), owningGroup(4), mask(0), others(4)}},
                     .saverHad = 06},
                    kSameOwnerAndGroup,
                    AclRoom::none,
                    {0604, {}}},
        // The new group was named: its members are that entry's, and the old group is named.
        CarriedCase{"TheNewGroupNamedInTheOldAcl",
                    {.mode = 0660,
                     .owner = kOldOwner,
                     .group = kOldGroup,
                     .acl = {{owner(6), owningGroup(4), group(kNamedGroup, 6), mask(6), others(0)}},
                     .saverHad = 06},
                    {kOldOwner, kNamedGroup},
                    AclRoom::settable,
                    {0660, {owner(6), owningGroup(6), group(kOldGroup, 4), mask(6), others(0)}}},
        // The other named groups stay as they were, beside the old group, now named.
        CarriedCase{"TheGroupChangesAndANamedGroupStays",
                    {.mode = 0660,
                     .owner = kOldOwner,
                     .group = kOldGroup,
                     .acl = {{owner(6), owningGroup(4), group(kNamedGroup, 6), mask(6), others(0)}},
                     .saverHad = 06},
                    kSameOwnerSaversGroup,
                    AclRoom::settable,
                    {0660,
                     {owner(6), owningGroup(0), group(kOldGroup, 4), group(kNamedGroup, 6), mask(6),
                      others(0)}}},
        // The old group was named too: its members had both entries, r and w.
        CarriedCase{"TheOldGroupWasNamedToo",
                    {.mode = 0660,
                     .owner = kOldOwner,
                     .group = kOldGroup,
                     .acl = {{owner(6), owningGroup(4), group(kOldGroup, 2), mask(6), others(0)}},
                     .saverHad = 06},
                    kSameOwnerSaversGroup,
                    AclRoom::settable,
                    {0660, {owner(6), owningGroup(0), group(kOldGroup, 6), mask(6), others(0)}}},
        // A folder's default ACL may still be on the new file, its named ones bounded by the
        // group's bits: those get no more than others had.
        CarriedCase{"AnAclThatMayRemainGetsNoMoreThanOthers",
                    {.mode = 0640, .owner = kOldOwner, .group = kOldGroup, .saverHad = 06},
                    kSameOwnerAndGroup,
                    AclRoom::unknown,
                    {0600, {}}},
        // Unread, the ACL may have shut out anyone but the owner.
        CarriedCase{"AnAclThatCouldNotBeRead",
                    {.mode = 0644,
                     .owner = kOldOwner,
                     .group = kOldGroup,
                     .acl = std::nullopt,
                     .saverHad = 06},
                    kSameOwnerAndGroup,
                    AclRoom::settable,
                    {0600, {}}},

        // ---- The saver is not the old owner, and cannot give it the file ----
        // B's file, ----rw-rw-, saved by A from outside its group: B had nothing, and is named
        // with nothing; A keeps its rw as the owner.
        CarriedCase{"TheOldOwnerShutOutStaysShutOut",
                    {.mode = 0066, .owner = kOldOwner, .group = kOldGroup, .saverHad = 06},
                    kSaverOwnGroup,
                    AclRoom::settable,
                    {0666,
                     {owner(6), user(kOldOwner, 0), owningGroup(6), group(kOldGroup, 6), mask(6),
                      others(6)}}},
        // B might read only.
        CarriedCase{"TheOldOwnerKeepsItsReadAlone",
                    {.mode = 0466, .owner = kOldOwner, .group = kOldGroup, .saverHad = 06},
                    kSaverOwnGroup,
                    AclRoom::settable,
                    {0666,
                     {owner(6), user(kOldOwner, 4), owningGroup(6), group(kOldGroup, 6), mask(6),
                      others(6)}}},
        // B's own named entry was passed over while B owned the file: B had nothing.
        CarriedCase{"TheOldOwnersPassedOverEntryIsReplaced",
                    {.mode = 0060,
                     .owner = kOldOwner,
                     .group = kOldGroup,
                     .acl = {{owner(0), user(kOldOwner, 6), owningGroup(6), mask(6), others(0)}},
                     .saverHad = 06},
                    kSaverOldGroup,
                    AclRoom::settable,
                    {0660, {owner(6), user(kOldOwner, 0), owningGroup(6), mask(6), others(0)}}},
        // B's 0664 file saved by A from B's group: B and the group keep rw, so that the next
        // member of the group may save over it too.
        CarriedCase{"TheOldOwnerAndGroupMayStillSave",
                    {.mode = 0664, .owner = kOldOwner, .group = kOldGroup, .saverHad = 06},
                    kSaverOldGroup,
                    AclRoom::settable,
                    {0664, {owner(6), user(kOldOwner, 6), owningGroup(6), mask(6), others(4)}}},
        // Without ACLs B falls in the group or among the others: the group keeps rw only if B
        // had it, others keep r.
        CarriedCase{"TheOldOwnerWithoutAclsBoundsTheRest",
                    {.mode = 0664, .owner = kOldOwner, .group = kOldGroup, .saverHad = 06},
                    kSaverOldGroup,
                    AclRoom::none,
                    {0664, {}}},
        // Root's save of B's ----r--r-- file where it cannot give it to B: B had nothing, and
        // may be in the group or not.
        CarriedCase{"TheOldOwnerWithNothingWithoutAcls",
                    {.mode = 0044, .owner = kOldOwner, .group = kOldGroup, .saverHad = 06},
                    {0, kOldGroup},
                    AclRoom::none,
                    {0600, {}}},
        CarriedCase{"TheOldOwnerWithNothingNamed",
                    {.mode = 0044, .owner = kOldOwner, .group = kOldGroup, .saverHad = 06},
                    {0, kOldGroup},
                    AclRoom::settable,
                    {0644, {owner(6), user(kOldOwner, 0), owningGroup(4), mask(4), others(4)}}},
        // A was a named user; as the owner it needs no entry. The mask is applied to each entry
        // before it is made anew for B's rw.
        CarriedCase{"TheSaverNamedAndAMaskThatNarrowed",
                    {.mode = 0640,
                     .owner = kOldOwner,
                     .group = kOldGroup,
                     .acl = {{owner(6), user(kSaver, 6), user(kNamedUser, 6), owningGroup(6),
                              mask(4), others(0)}},
                     .saverHad = 04},
                    kSaverOldGroup,
                    AclRoom::settable,
                    {0460,
                     {owner(4), user(kOldOwner, 6), user(kNamedUser, 4), owningGroup(4), mask(6),
                      others(0)}}},
        // Unread, the ACL may have shut out anyone but B, who is named with its own bits.
        CarriedCase{"TheOldOwnerNamedThoughTheAclCouldNotBeRead",
                    {.mode = 0644,
                     .owner = kOldOwner,
                     .group = kOldGroup,
                     .acl = std::nullopt,
                     .saverHad = 06},
                    kSaverOldGroup,
                    AclRoom::settable,
                    {0660, {owner(6), user(kOldOwner, 6), owningGroup(0), mask(6), others(0)}}}),
    ByName());

// The kernel's raw form: version 2, then tag, bits and id of each entry, little-endian.
TEST(RawAcl, IsTheKernelsForm) {
    const platform::Acl acl = {owner(6), user(0x01020304, 4), owningGroup(4), mask(4), others(0)};
    const std::string raw = platform::rawAcl(acl);
    const std::string expected(
        std::string("\x02\x00\x00\x00"
                    "\x01\x00\x06\x00\xff\xff\xff\xff"
                    "\x02\x00\x04\x00\x04\x03\x02\x01"
                    "\x04\x00\x04\x00\xff\xff\xff\xff"
                    "\x10\x00\x04\x00\xff\xff\xff\xff"
                    "\x20\x00\x00\x00\xff\xff\xff\xff",
                    44));
    EXPECT_EQ(raw, expected);
    EXPECT_EQ(platform::parsedAcl(expected), acl);
}

TEST(RawAcl, AnythingElseIsNoAcl) {
    const std::string entry("\x01\x00\x06\x00\xff\xff\xff\xff", 8);
    EXPECT_EQ(platform::parsedAcl(""), std::nullopt);
    EXPECT_EQ(platform::parsedAcl(std::string("\x01\x00\x00\x00", 4) + entry), std::nullopt);
    EXPECT_EQ(platform::parsedAcl(std::string("\x02\x00\x00\x00", 4) + entry.substr(0, 7)),
              std::nullopt);
}

}  // namespace
}  // namespace mawtest
