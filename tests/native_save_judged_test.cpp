// The result file's access judged by the kernel. Old files are made at random (a mode, an owner,
// a group, an access ACL, a folder that hands new files its group or a default ACL, a step of the
// save that fails) and saved over by the real follow-up answering "no", as root or as an
// ordinary account. Then every identity of a small pool is asked about, by the kernel's own
// access check, for the old file and the new one: nobody but the saver gains, nobody loses where
// the saver had an exact means to keep what they had, and where the saver owns the old file and
// may set its group the new file is the old one exactly. The new file is asked about on the way
// there too, at each step of the save, held by strace.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "accounts.h"
#include "desktop.h"
#include "file-access.h"
#include "files.h"
#include "launch.h"
#include "proc.h"
#include "run.h"
#include "sandbox-probes.h"
#include "sandbox.h"
#include "settings.h"
#include "skip.h"
#include "system-calls.h"
#include "tables.h"
#include "texts.h"
#include "tracing.h"
#include "workspace.h"

namespace mawtest {
namespace {

// The ordinary saver: its user id, its own group and another group that it is in.
constexpr uid_t kSaver = 4242;
constexpr gid_t kSaversGroup = 4242;
constexpr gid_t kSaversOtherGroup = 4243;
// Owners other than the saver, and groups that the ordinary saver is not in.
constexpr uid_t kOtherOwners[] = {5555, 6666};
constexpr gid_t kForeignGroups[] = {5555, 6666};
// The ids that an ACL may name.
constexpr uid_t kNamedUsers[] = {kSaver, 5555, 6666, 7777};
constexpr gid_t kNamedGroups[] = {kSaversGroup, kSaversOtherGroup, 5555, 6666};

constexpr std::string_view kOldText = "an earlier result\n";
constexpr std::string_view kPartialPrefix = ".QuizResult.txt.";

// Everyone who is asked about: root, the ordinary saver, the other owners, the named users, and
// a stranger, each in a mix of the pool's groups.
const std::vector<Identity>& pool() {
    static const std::vector<Identity> everyone = {
        {0, 0, {0}},
        {kSaver, kSaversGroup, {kSaversGroup, kSaversOtherGroup}},
        {5555, 5555, {}},
        {5555, 5555, {kSaversGroup}},
        {6666, 6666, {}},
        {6666, 6666, {kSaversOtherGroup, 5555}},
        {7777, 7777, {}},
        {7777, 7777, {kSaversGroup}},
        {7777, 7777, {kSaversOtherGroup}},
        {7777, 7777, {6666}},
        {8888, 8888, {5555, 6666}},
    };
    return everyone;
}

// What the kernel answers for root: it may always read and write, so only execute tells.
unsigned tellingBits(const Identity& identity) {
    return identity.uid == 0 ? 1u : 7u;
}

enum class Fault { none, groupRefused, aclSettingRefused, aclReadFails, aclRemovalFindsNone };

const char* faultName(Fault fault) {
    switch (fault) {
        case Fault::none:
            return "none";
        case Fault::groupRefused:
            return "the group's change refused (fchown: EPERM)";
        case Fault::aclSettingRefused:
            return "the ACL's setting refused (setxattr: EOPNOTSUPP)";
        case Fault::aclReadFails:
            return "the ACL's read failing (getxattr: EIO)";
        case Fault::aclRemovalFindsNone:
            return "the ACL's removal finding none (fremovexattr: ENODATA)";
    }
    return "?";
}

// One old file, its folder, its saver and what fails.
struct OldFileCase {
    std::uint64_t seed = 0;
    bool rootSaves = false;
    uid_t owner = kSaver;
    gid_t group = kSaversGroup;
    mode_t mode = 0;
    // The access ACL; empty for none. Its mode is then made from it: the owner's entry, the
    // mask (or the owning group's entry) and others'.
    Acl acl = {};
    std::optional<gid_t> folderGroup = std::nullopt;  // with the set-group-id bit
    Acl folderDefaultAcl = {};
    mode_t umask = 022;
    Fault fault = Fault::none;
};

uid_t saverOf(const OldFileCase& c) {
    return c.rootSaves ? 0 : kSaver;
}

std::string describe(const OldFileCase& c) {
    std::ostringstream text;
    text << "saver " << (c.rootSaves ? "root" : "4242 (groups 4242 4243)") << ", umask 0"
         << std::oct << c.umask << std::dec << ", folder "
         << (c.folderGroup ? "set-group-id, group " + std::to_string(*c.folderGroup)
                           : std::string("without set-group-id"))
         << ", " << (c.folderDefaultAcl.empty() ? "no default ACL" : "a default ACL")
         << ", failing: " << faultName(c.fault);
    return text.str();
}

// ---- The cases, drawn at random ----

std::uint64_t mixed(std::uint64_t x) {
    // splitmix64: a case's seed from the run's seed and its number.
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

template <typename T, std::size_t n>
T pick(std::mt19937_64& random, const T (&from)[n]) {
    return from[std::uniform_int_distribution<std::size_t>(0, n - 1)(random)];
}

unsigned bitsAtRandom(std::mt19937_64& random) {
    return static_cast<unsigned>(std::uniform_int_distribution<int>(0, 7)(random));
}

bool coin(std::mt19937_64& random) {
    return std::uniform_int_distribution<int>(0, 1)(random) == 1;
}

// An access ACL of 0-4 named users and groups, with a mask, over `mode`; none at all a third
// of the time there are no named entries.
Acl aclAtRandom(std::mt19937_64& random, mode_t mode) {
    const int named = std::uniform_int_distribution<int>(0, 4)(random);
    std::set<unsigned> users;
    std::set<unsigned> groups;
    for (int i = 0; i < named; ++i) {
        if (coin(random)) {
            users.insert(pick(random, kNamedUsers));
        } else {
            groups.insert(pick(random, kNamedGroups));
        }
    }
    if (users.empty() && groups.empty() && std::uniform_int_distribution<int>(0, 2)(random) != 0) {
        return {};
    }
    Acl acl = {{userObj, (mode >> 6) & 7u}};
    for (const unsigned id : users) {
        acl.push_back({AclTag::user, bitsAtRandom(random), id});
    }
    acl.push_back({groupObj, bitsAtRandom(random)});
    for (const unsigned id : groups) {
        acl.push_back({AclTag::group, bitsAtRandom(random), id});
    }
    acl.push_back({mask, bitsAtRandom(random)});
    acl.push_back({other, mode & 7u});
    return acl;
}

OldFileCase caseOfSeed(std::uint64_t seed, bool rootSaves) {
    std::mt19937_64 random(seed);
    OldFileCase c;
    c.seed = seed;
    c.rootSaves = rootSaves;
    c.owner = coin(random) ? saverOf(c) : pick(random, kOtherOwners);
    switch (std::uniform_int_distribution<int>(0, 2)(random)) {
        case 0:
            c.group = rootSaves ? 0 : kSaversGroup;
            break;
        case 1:
            c.group = kSaversOtherGroup;
            break;
        default:
            c.group = pick(random, kForeignGroups);
    }
    c.mode = static_cast<mode_t>(std::uniform_int_distribution<int>(0, 0777)(random));
    // Half the files writable to all whom the mode names, so that fewer of an ordinary saver's
    // cases are files that it may not save over.
    if (coin(random)) {
        c.mode |= 0222;
    }
    c.acl = aclAtRandom(random, c.mode);
    if (coin(random)) {
        c.folderGroup = coin(random) ? kSaversOtherGroup : gid_t{6666};
    }
    if (coin(random)) {
        c.folderDefaultAcl = {{userObj, 7},
                              {AclTag::user, bitsAtRandom(random), 7777},
                              {groupObj, bitsAtRandom(random)},
                              {AclTag::group, bitsAtRandom(random), 5555},
                              {mask, bitsAtRandom(random)},
                              {other, bitsAtRandom(random)}};
    }
    constexpr mode_t umasks[] = {022, 002, 077, 0};
    c.umask = pick(random, umasks);
    constexpr Fault faults[] = {Fault::none,         Fault::none,
                                Fault::groupRefused, Fault::aclSettingRefused,
                                Fault::aclReadFails, Fault::aclRemovalFindsNone};
    c.fault = pick(random, faults);
    // A removal that finds no ACL, as some file systems report it, tells the truth only where the
    // folder gave the new file none.
    if (c.fault == Fault::aclRemovalFindsNone && !c.folderDefaultAcl.empty()) {
        c.fault = Fault::none;
    }
    return c;
}

// ---- The rule: what the saver had the means to keep ----

// What a case allows the new file to take from anyone, by the rule, not by the program.
struct Means {
    // Everyone keeps what they had: the owner (by fchown as root, else by an ACL entry), the
    // group (set to the old one), the ACL (read and set again, or none where none was and none
    // comes from the folder).
    bool exactForAll = false;
    // The old owner, who is not the saver, keeps what it had: root can keep it the owner, and
    // anyone can give it an ACL entry of its old bits.
    bool forTheOldOwner = false;
    // The new file's mode, group and ACL are the old one's exactly: the saver owns the old file
    // and may set its group, and the ACL can be carried.
    bool exactCarry = false;
    // The group cannot be set, but an ACL can be read and set: an entry can name the old group,
    // and everyone whom the new file's group does not hold keeps what they had. Only members of
    // that group, which the new file is made with, may get less: no one group entry can give
    // each of them what they had, by their old group or among the others.
    std::optional<gid_t> onlyItsMembersMayLose = std::nullopt;
};

// The group that the new file is made with: the folder's, where its set-group-id bit hands it
// on, else the saver's own.
gid_t creationGroupOf(const OldFileCase& c) {
    return c.folderGroup.value_or(c.rootSaves ? 0 : kSaversGroup);
}

bool isIn(const Identity& identity, gid_t group) {
    return identity.gid == group || std::find(identity.groups.begin(), identity.groups.end(),
                                              group) != identity.groups.end();
}

// Whether the ACL names `uid` in an entry that the kernel consults: it passes over every entry of
// an ACL whose mask grants nothing, and the user then has what its groups or the others have,
// which the saver cannot tell apart.
bool namedIn(const Acl& acl, uid_t uid) {
    const bool consulted = std::none_of(acl.begin(), acl.end(), [](const AclEntry& entry) {
        return entry.tag == AclTag::mask && (entry.permissions & 07) == 0;
    });
    return consulted && std::any_of(acl.begin(), acl.end(), [&](const AclEntry& entry) {
               return entry.tag == AclTag::user && entry.id == uid;
           });
}

Means meansOf(const OldFileCase& c) {
    const bool groupSettable =
        c.fault != Fault::groupRefused &&
        (c.rootSaves || c.group == kSaversGroup || c.group == kSaversOtherGroup);
    const bool aclReadable = c.fault != Fault::aclReadFails;
    const bool aclSettable = aclReadable && c.fault != Fault::aclSettingRefused;
    // With its setting refused, as on a file system without ACLs: only a file without an ACL,
    // in a folder without a default ACL, is carried.
    const bool aclCarriable =
        aclReadable && (aclSettable || (c.acl.empty() && c.folderDefaultAcl.empty()));
    const bool ownsIt = c.owner == saverOf(c);
    const bool ownerKept = ownsIt || (c.rootSaves && c.fault != Fault::groupRefused) || aclSettable;
    Means means{.exactForAll = groupSettable && ownerKept && aclCarriable,
                .forTheOldOwner = !ownsIt && ownerKept,
                .exactCarry = ownsIt && groupSettable && aclCarriable};
    if (!groupSettable && aclSettable) {
        means.onlyItsMembersMayLose = creationGroupOf(c);
    }
    return means;
}

// ---- The kernel's answers ----

// What the kernel lets each identity of the pool do with the entry `name` of `folder`.
std::vector<std::optional<unsigned>> answersFor(int folder, const std::string& name) {
    std::vector<std::optional<unsigned>> answers;
    for (const Identity& identity : pool()) {
        answers.push_back(kernelAllows(folder, name, identity));
    }
    return answers;
}

// What the new file gives or takes, beside the old one, against the rule; empty when nothing.
std::string judged(const OldFileCase& c, const std::vector<std::optional<unsigned>>& before,
                   const std::vector<std::optional<unsigned>>& after, bool onTheWay) {
    const Means means = meansOf(c);
    std::ostringstream found;
    for (std::size_t i = 0; i < pool().size(); ++i) {
        const Identity& identity = pool()[i];
        if (!before[i] || !after[i]) {
            found << "  the kernel could not be asked for " << describe(identity) << "\n";
            continue;
        }
        if (identity.uid == saverOf(c)) {
            continue;
        }
        const unsigned telling = tellingBits(identity);
        const unsigned then = *before[i] & telling;
        const unsigned now = *after[i] & telling;
        const unsigned gained = now & ~then;
        unsigned lost = 0;
        if (!onTheWay) {
            const unsigned readWrite = telling & 6u;
            if (means.exactCarry) {
                lost = then & ~now;
            } else if (means.exactForAll || (means.forTheOldOwner && identity.uid == c.owner) ||
                       (means.onlyItsMembersMayLose &&
                        (!isIn(identity, *means.onlyItsMembersMayLose) || identity.uid == c.owner ||
                         namedIn(c.acl, identity.uid)))) {
                lost = then & ~now & readWrite;
            }
        }
        if (gained != 0 || lost != 0) {
            found << "  " << describe(identity) << ": " << bits(then) << " before, " << bits(now)
                  << " after";
            if (gained != 0) {
                found << ", gained " << bits(gained);
            }
            if (lost != 0) {
                found << ", lost " << bits(lost)
                      << (means.exactCarry    ? " (the exact carry was possible)"
                          : means.exactForAll ? " (an exact means existed for everyone)"
                          : identity.uid == c.owner
                              ? " (the old owner's bits could be kept)"
                              : " (an ACL entry could carry it: the new file's group does not hold "
                                "it)");
            }
            found << "\n";
        }
    }
    return found.str();
}

// ---- The save of one case ----

std::optional<std::uint64_t> seedFromEnvironment() {
    const char* text = std::getenv("MAWQUIZ_ACCESS_SEED");
    if (text == nullptr || *text == '\0') {
        return std::nullopt;
    }
    return std::strtoull(text, nullptr, 10);
}

// How many failing cases a run shows before it stops: MAWQUIZ_ACCESS_FAILURES, 3 when unset.
int failuresFromEnvironment() {
    const char* text = std::getenv("MAWQUIZ_ACCESS_FAILURES");
    const long failures = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    return failures > 0 && failures < 100000 ? static_cast<int>(failures) : 3;
}

double secondsFromEnvironment() {
    const char* text = std::getenv("MAWQUIZ_ACCESS_SECONDS");
    const double seconds = text != nullptr ? std::strtod(text, nullptr) : 0;
    return seconds > 0 ? seconds : 2.0;
}

class JudgedSave : public ::testing::Test {
protected:
    void SetUp() override {
        // As root of a user namespace of the account's subordinate ids, where the tests are not
        // root: the files get other owners there, and the workspace is removed from there too.
        MAWTEST_REQUIRE(subordinateIdsUnavailable());
        ASSERT_EQ(enterSubordinateIds(), "");
        MAWTEST_REQUIRE(testDesktopUnavailable());
        MAWTEST_REQUIRE(otherUserUnavailable());
        MAWTEST_REQUIRE(otherAccountsBarredFrom(fs::temp_directory_path()));
        MAWTEST_REQUIRE(straceUnavailable());
        program = installProgram(workspace.bin(), "MAWQUIZ_PART2");
        resetTestDesktop(workspace);
        desktop = testDesktop(workspace);
        const fs::path probe = desktop / "acl-probe";
        writeFile(probe, "");
        const std::string failed =
            setAcl(probe, kAccessAcl,
                   {{userObj, 6}, {AclTag::user, 6, 7777}, {groupObj, 0}, {mask, 6}, {other, 0}});
        fs::remove(probe);
        MAWTEST_REQUIRE(failed.empty() ? ""
                                       : "the file system of " + desktop.string() +
                                             " keeps no ACL (" + failed + ")");
        checkTheJudge();
    }

    // The kernel's answers can be trusted: one that must say yes does, one that must say no
    // does, and root is let read what nobody may.
    void checkTheJudge() {
        const fs::path open = desktop / "open-to-all";
        const fs::path shut = desktop / "shut-to-all";
        writeFile(open, "");
        writeFile(shut, "");
        fs::permissions(desktop, static_cast<fs::perms>(0755));
        fs::permissions(open, static_cast<fs::perms>(0666));
        fs::permissions(shut, static_cast<fs::perms>(0000));
        const int folder = ::open(desktop.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        const Identity stranger = {7777, 7777, {6666}};
        EXPECT_EQ(kernelAllows(folder, "open-to-all", stranger), std::optional<unsigned>(6));
        EXPECT_EQ(kernelAllows(folder, "shut-to-all", stranger), std::optional<unsigned>(0));
        EXPECT_EQ(kernelAllows(folder, "shut-to-all", {0, 0, {0}}), std::optional<unsigned>(6));
        ::close(folder);
        fs::remove(open);
        fs::remove(shut);
    }

    // The case's folder and old file, made afresh.
    void makeOldFile(const OldFileCase& c) {
        // The folder itself stays, so that a descriptor of it held across cases still names it.
        std::error_code ignored;
        for (const std::string& entry : entriesBelow(desktop)) {
            fs::remove_all(desktop / entry, ignored);
        }
        const uid_t saver = saverOf(c);
        const gid_t saversGroup = c.rootSaves ? 0 : kSaversGroup;
        ASSERT_EQ(::chown(workspace.home().c_str(), saver, saversGroup), 0);
        ASSERT_EQ(::chown(desktop.c_str(), saver, c.folderGroup.value_or(saversGroup)), 0);
        ASSERT_EQ(::chmod(desktop.c_str(), c.folderGroup ? 02755 : 0755), 0);
        ASSERT_EQ(setAcl(desktop, kDefaultAcl, c.folderDefaultAcl), "");
        const fs::path file = desktop / "QuizResult.txt";
        writeFile(file, std::string(kOldText));
        ASSERT_EQ(::chown(file.c_str(), c.owner, c.group), 0);
        // The folder's default ACL is no part of the old file's access: the case's ACL is.
        ASSERT_EQ(setAcl(file, kAccessAcl, {}), "");
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        ASSERT_EQ(setAcl(file, kAccessAcl, c.acl), "") << describe(accessOf(file));
    }

    // The follow-up answering "no", as root or as the account 4242 in its groups 4242 and 4243,
    // whose home is the workspace's, the case's step made to fail.
    Launch answerNo(const OldFileCase& c) const {
        Launch launch = launchOf(workspace, program, "no\n");
        launch.umask = c.umask;
        launch.timeout = milliseconds(20000);
        launch.coreSizeLimit = 0;
        if (!c.rootSaves) {
            const fs::path home = workspace.root / "accounts/quizzer";
            fs::create_directories(home);
            const fs::path passwd = workspace.root / "passwd";
            writeFile(passwd, "root:x:0:0:root:/root:/bin/sh\nquizzer:x:4242:4242:Quiz Taker:" +
                                  home.string() + ":/bin/sh\n");
            launch.sandbox.passwd = passwd;
            mountWorkspaceHome(workspace, launch, home);
            launch.sandbox.uid = kSaver;
            launch.sandbox.gid = kSaversGroup;
            launch.sandbox.groups = {kSaversGroup, kSaversOtherGroup};
        }
        const auto failing = [&](const std::string& calls, const std::string& error) {
            return traced(launch,
                          {"-e", "trace=" + calls, "-e", "inject=" + calls + ":error=" + error});
        };
        switch (c.fault) {
            case Fault::none:
                return launch;
            case Fault::groupRefused:
                return failing("fchown,fchownat,chown,lchown", "EPERM");
            case Fault::aclSettingRefused:
                return failing("fsetxattr,setxattr,lsetxattr", "EOPNOTSUPP");
            case Fault::aclReadFails:
                return failing("fgetxattr,getxattr,lgetxattr", "EIO");
            case Fault::aclRemovalFindsNone:
                return failing("fremovexattr,removexattr,lremovexattr", "ENODATA");
        }
        return launch;
    }

    // The folder's descriptor, for the kernel's answers; the caller closes it.
    int heldFolder() const {
        return ::open(desktop.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }

    // Saves over the case's old file; what went wrong, with the case, or empty.
    std::string saveAndJudge(const OldFileCase& c) {
        makeOldFile(c);
        if (::testing::Test::HasFatalFailure()) {
            return "the old file could not be made";
        }
        const fs::path file = desktop / "QuizResult.txt";
        const int folder = ::open(desktop.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        const Access old = accessOf(file);
        const auto before = answersFor(folder, "QuizResult.txt");
        // A file that the saver may not write is left as it was, as an editor leaves it.
        const std::size_t saver = static_cast<std::size_t>(
            std::find_if(pool().begin(), pool().end(),
                         [&](const Identity& identity) { return identity.uid == saverOf(c); }) -
            pool().begin());
        refused = !before[saver] || (*before[saver] & 2u) == 0;
        const Outcome outcome = run(answerNo(c));
        const Access now = accessOf(file);
        const auto after = answersFor(folder, "QuizResult.txt");
        ::close(folder);
        std::string found;
        if (refused) {
            if (outcome.timedOut || outcome.exitCode != 1 || outcome.err != kResultNotCreated ||
                readFile(file) != kOldText || describe(now) != describe(old)) {
                found = "  a file that the saver may not write was not left as it was: " +
                        mawtest::describe(outcome) + "\n";
            }
        } else if (outcome.timedOut || outcome.exitCode != 0 || !outcome.err.empty() ||
                   readFile(file) != kResultLine) {
            found = "  the save did not end well: " + mawtest::describe(outcome) + "\n";
        } else {
            found = judged(c, before, after, false);
        }
        if (entriesBelow(desktop) != std::vector<std::string>{"QuizResult.txt"}) {
            found += "  more than the result file is left in the folder\n";
        }
        if (found.empty()) {
            return {};
        }
        std::ostringstream text;
        text << "case of seed " << c.seed << " (MAWQUIZ_ACCESS_SEED=" << c.seed
             << "): " << describe(c) << "\n  old file:\n"
             << getfaclText(old) << "  new file:\n"
             << getfaclText(now) << found;
        return text.str();
    }

    // Cases for the time that MAWQUIZ_ACCESS_SECONDS gives (2 s when unset), or the one case of
    // MAWQUIZ_ACCESS_SEED.
    void runCases(bool rootSaves) {
        const std::optional<std::uint64_t> only = seedFromEnvironment();
        const std::uint64_t runSeed =
            only.value_or(std::random_device()() ^ (std::uint64_t{std::random_device()()} << 32));
        const double seconds = secondsFromEnvironment();
        const int mostFailures = failuresFromEnvironment();
        std::cout << (rootSaves ? "root saves" : "the account 4242 saves") << "; "
                  << (only ? "the one case of seed " : "the run's seed ") << runSeed
                  << (only ? "" : " (each case's seed is printed where it fails)") << std::endl;
        const auto start = std::chrono::steady_clock::now();
        int cases = 0;
        std::map<std::string, int> kinds;
        int failures = 0;
        // Bounded by the time, and by a count that no run reaches.
        for (int n = 0; n < 100000 && failures < mostFailures; ++n) {
            if (n > 0 &&
                (only ||
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >=
                     seconds)) {
                break;
            }
            const OldFileCase c = caseOfSeed(
                only ? runSeed : mixed(runSeed + static_cast<std::uint64_t>(n)), rootSaves);
            const std::string found = saveAndJudge(c);
            if (::testing::Test::HasFatalFailure()) {
                return;
            }
            ++cases;
            const Means means = meansOf(c);
            ++kinds[means.exactCarry    ? "the exact carry possible"
                    : means.exactForAll ? "an exact means for everyone"
                                        : "narrowing allowed"];
            ++kinds[c.fault == Fault::none ? "no step failing" : "a step failing"];
            ++kinds[c.owner == saverOf(c) ? "the saver's own file" : "another owner's file"];
            if (refused) {
                ++kinds["not the saver's to write, left"];
            }
            if (!found.empty()) {
                ++failures;
                ADD_FAILURE() << found;
            }
        }
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::ostringstream counts;
        counts << cases << " cases (" << (rootSaves ? "root saver" : "ordinary saver") << ") in "
               << took << " s, seed " << runSeed << ":";
        for (const auto& [kind, count] : kinds) {
            counts << " " << kind << " " << count << ";";
        }
        std::cout << counts.str() << std::endl;
        ::testing::Test::RecordProperty("cases", cases);
        ::testing::Test::RecordProperty("seed", std::to_string(runSeed));
        EXPECT_GT(cases, 0);
    }

    ScopedWorkspace scoped;
    const Workspace& workspace = scoped.workspace;
    fs::path program;
    fs::path desktop;
    // Whether the last case's saver was refused the old file.
    bool refused = false;
};

TEST_F(JudgedSave, RandomOldFilesSavedByRootOpenToNobodyNewAndCloseToNobodyWhoCouldBeKept) {
    runCases(true);
}

TEST_F(JudgedSave, RandomOldFilesSavedByAnAccountOpenToNobodyNewAndCloseToNobodyWhoCouldBeKept) {
    runCases(false);
}

// ---- The way there: the new file at each step of the save ----

// A step of the save on the new file, as a traced run shows it: the call, and which of the
// run's calls of that name it is (counted from 1, as strace's when= counts them).
struct FileStep {
    std::string name;
    int when = 0;
};

// The calls on the new file, from its creation (the openat with O_EXCL) to its close, the first
// of each name, among the calls that a run recorded.
std::vector<FileStep> stepsOnTheNewFile(const std::vector<std::string>& calls) {
    std::vector<FileStep> steps;
    std::map<std::string, int> counts;
    std::string file;
    for (const std::string& line : calls) {
        const std::string name = line.substr(0, line.find('('));
        const int when = ++counts[name];
        if (file.empty()) {
            if (name == "openat" && line.find("O_EXCL") != std::string::npos) {
                file = line.substr(line.rfind(" = ") + 3);
            }
            continue;
        }
        if (line.starts_with(name + "(" + file + ",") ||
            line.starts_with(name + "(" + file + ")")) {
            if (std::none_of(steps.begin(), steps.end(),
                             [&](const FileStep& step) { return step.name == name; })) {
                steps.push_back({name, when});
            }
            if (name == "close") {
                break;
            }
        }
    }
    return steps;
}

// The numbers of the calls that a save may make on its new file.
long callNumber(const std::string& name) {
    static const std::map<std::string, long> numbers = {
        {"fchown", SYS_fchown},
        {"fstat", SYS_fstat},
        {"newfstatat", SYS_newfstatat},
        {"fsetxattr", SYS_fsetxattr},
        {"fremovexattr", SYS_fremovexattr},
        {"fgetxattr", SYS_fgetxattr},
        {"fchmod", SYS_fchmod},
        {"write", SYS_write},
        {"pwrite64", SYS_pwrite64},
        {"fsync", SYS_fsync},
        {"fdatasync", SYS_fdatasync},
        {"ftruncate", SYS_ftruncate},
        {"fallocate", SYS_fallocate},
        {"close", SYS_close},
    };
    const auto found = numbers.find(name);
    return found == numbers.end() ? -1 : found->second;
}

struct WayThere {
    const char* name;
    OldFileCase old;
};

class JudgedSaveOnTheWay : public JudgedSave, public ::testing::WithParamInterface<WayThere> {};

// Each call on the new file is held at its entry by strace in turn, in one run: the new file as
// it is after each step before (made, owner and group set, ACL set, mode set, written,
// flushed). While it is held, the kernel is asked about the new file for every identity, and
// the thread is seen still held afterwards, so that the answers are of that very step.
TEST_P(JudgedSaveOnTheWay, TheNewFileIsOpenToNobodyNewAtAnyStep) {
    const OldFileCase& c = GetParam().old;
    makeOldFile(c);
    ASSERT_FALSE(HasFatalFailure());
    // Where strace, running as the saver, may write.
    const fs::path records = workspace.root / "records";
    fs::create_directories(records);
    ASSERT_EQ(::chown(records.c_str(), saverOf(c), 0), 0);
    const fs::path record = records / "calls.strace";
    const std::vector<std::string> trace = {"-e", "trace=%desc"};
    const Outcome recorded = run(traced(answerNo(c), trace, record));
    ASSERT_EQ(recorded.exitCode, 0) << describe(recorded);
    const std::vector<FileStep> steps = stepsOnTheNewFile(recordedCalls(record));
    ASSERT_GE(steps.size(), 3u) << "the calls on the new file were not found in " << record;
    for (const FileStep& step : steps) {
        ASSERT_GE(callNumber(step.name), 0) << "a call on the new file that this test does not "
                                               "know: "
                                            << step.name;
    }

    const Access oldAccess = [&] {
        makeOldFile(c);
        return accessOf(desktop / "QuizResult.txt");
    }();
    const int folder = heldFolder();
    const auto before = answersFor(folder, "QuizResult.txt");
    // A hold that ends before the answers are in is the machine's slowness, not the program's:
    // the run is made again with longer holds, at most twice, and each retry is said. What a
    // run found of a step stands: a retry only looks at the steps not yet seen held.
    std::map<long, std::string> checked;
    int delay = 300000;
    for (int attempt = 0; attempt < 3 && checked.size() < steps.size(); ++attempt, delay *= 3) {
        if (attempt > 0) {
            std::cerr << "retry " << attempt << ": " << checked.size() << " of " << steps.size()
                      << " steps were checked while held; holding each for " << delay / 1000
                      << " ms" << std::endl;
            RecordProperty("retries", attempt);
            makeOldFile(c);
        }
        std::vector<std::string> options = trace;
        for (const FileStep& step : steps) {
            options.insert(options.end(),
                           {"-e", "inject=" + step.name + ":delay_enter=" + std::to_string(delay) +
                                      ":when=" + std::to_string(step.when)});
        }
        std::atomic<bool> over{false};
        // Bounded by the run: the watch ends when the run has.
        std::thread watch([&] {
            while (!over) {
                for (const HeldThread& held : heldThreads()) {
                    const std::string name = held.file.filename().string();
                    if (!name.starts_with(kPartialPrefix) || checked.contains(held.call) ||
                        !heldOnEntryOf(held, folder)) {
                        continue;
                    }
                    const Access now = accessOf(desktop / name);
                    const auto answers = answersFor(folder, name);
                    const std::vector<HeldThread> still = heldThreads();
                    if (std::none_of(still.begin(), still.end(), [&](const HeldThread& thread) {
                            return thread.task == held.task && thread.call == held.call;
                        })) {
                        continue;
                    }
                    const std::string found = judged(c, before, answers, true);
                    checked[held.call] = found.empty()
                                             ? std::string()
                                             : "  old file:\n" + getfaclText(oldAccess) +
                                                   "  new file, held:\n" + getfaclText(now) + found;
                }
                std::this_thread::sleep_for(milliseconds(2));
            }
        });
        Launch launch = answerNo(c);
        launch.timeout = milliseconds(60000);
        const Outcome outcome = run(traced(launch, options));
        over = true;
        watch.join();
        ASSERT_EQ(outcome.exitCode, 0) << describe(outcome);
    }
    ::close(folder);
    for (const FileStep& step : steps) {
        const auto found = checked.find(callNumber(step.name));
        if (found == checked.end()) {
            ADD_FAILURE() << "the new file was not seen held at the entry of " << step.name;
        } else {
            EXPECT_TRUE(found->second.empty())
                << "held at the entry of " << step.name << " (" << describe(c) << "):\n"
                << found->second;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, JudgedSaveOnTheWay,
    ::testing::Values(
        // The folder hands new files the group 6666, whose members were among the others, whom
        // the old file (of the group 4243) shut out.
        WayThere{"AnAccountsFileInASetGroupIdFolder",
                 {.owner = kSaver, .group = kSaversOtherGroup, .mode = 0660, .folderGroup = 6666}},
        // The folder's default ACL lets the user 7777 read and write each new file; the old file,
        // without an ACL, shut 7777 out.
        WayThere{
            "AnAccountsFileInAFolderWithADefaultAclNamingAUser",
            {.owner = kSaver,
             .group = kSaversGroup,
             .mode = 0640,
             .folderDefaultAcl =
                 {{userObj, 7}, {AclTag::user, 6, 7777}, {groupObj, 5}, {mask, 7}, {other, 0}}}},
        // Root saves another's file of the group 6666, in a folder of the group 4243 with a
        // default ACL naming 7777.
        WayThere{
            "AnotherOwnersFileSavedByRootInASetGroupIdFolderWithADefaultAcl",
            {.rootSaves = true,
             .owner = 5555,
             .group = 6666,
             .mode = 0660,
             .folderGroup = kSaversOtherGroup,
             .folderDefaultAcl =
                 {{userObj, 7}, {AclTag::user, 6, 7777}, {groupObj, 7}, {mask, 7}, {other, 0}}}}),
    ByName());

}  // namespace
}  // namespace mawtest
