// The result file saved over old files made at random, judged by the kernel and by the file
// itself (support/old-file-save.h): a mode, an owner (the saver, another account, the overflow id
// or one that the saver's user namespace does not map), a group, an access ACL, user attributes,
// a second name, a folder that hands new files its group or a default ACL, a umask, and a step of
// the save that fails (on the way of a new file, or of the old one written in place: a lease, a
// running program, the space's reservation, an I/O error). The result must be the old file
// exactly, no losses and no gains, or the old file whole with the error. The file is judged on
// the way there too, at each step of the save, held by strace.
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

#include "file-access.h"
#include "files.h"
#include "old-file-save.h"
#include "proc.h"
#include "run.h"
#include "tables.h"
#include "texts.h"
#include "tracing.h"

namespace mawtest {
namespace {

// Owners other than the saver, and groups that the ordinary saver is not in.
constexpr uid_t kOtherOwners[] = {5555, 6666, 5555, 6666, kOverflowId, kUnmappedId};
constexpr gid_t kForeignGroups[] = {5555, 6666, 5555, 6666, kOverflowId, kUnmappedId};
// The ids that an ACL may name.
constexpr uid_t kNamedUsers[] = {kSaver, 5555, 6666, 7777};
constexpr gid_t kNamedGroups[] = {kSaversGroup, kSaversOtherGroup, 5555, 6666};

constexpr std::string_view kPartialPrefix = ".QuizResult.txt.";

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

bool oneIn(std::mt19937_64& random, int n) {
    return std::uniform_int_distribution<int>(1, n)(random) == 1;
}

// An access ACL of 0-4 named users and groups, with a mask, over `mode`, as getfacl's short
// text; none at all a third of the time there are no named entries.
std::string aclAtRandom(std::mt19937_64& random, mode_t mode) {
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
    std::string acl = "u::" + bits((mode >> 6) & 7u);
    for (const unsigned id : users) {
        acl += ",u:" + std::to_string(id) + ":" + bits(bitsAtRandom(random));
    }
    acl += ",g::" + bits(bitsAtRandom(random));
    for (const unsigned id : groups) {
        acl += ",g:" + std::to_string(id) + ":" + bits(bitsAtRandom(random));
    }
    return acl + ",m::" + bits(bitsAtRandom(random)) + ",o::" + bits(mode & 7u);
}

// 0 to 2 user attributes: empty, text, or bytes of any value.
std::vector<std::pair<std::string, std::string>> attributesAtRandom(std::mt19937_64& random) {
    std::vector<std::pair<std::string, std::string>> attributes;
    const int count = std::uniform_int_distribution<int>(0, 2)(random);
    for (int i = 0; i < count; ++i) {
        std::string value;
        switch (std::uniform_int_distribution<int>(0, 2)(random)) {
            case 0:
                break;
            case 1:
                value = "kept";
                break;
            default:
                for (int n = std::uniform_int_distribution<int>(1, 64)(random); n > 0; --n) {
                    value.push_back(
                        static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random)));
                }
        }
        attributes.emplace_back(i == 0 ? "user.xdg.comment" : "user.mawquiz.note", value);
    }
    return attributes;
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
    if (oneIn(random, 8)) {
        c.mode |= static_cast<mode_t>(std::uniform_int_distribution<int>(1, 7)(random)) << 9;
    }
    c.acl = aclAtRandom(random, c.mode);
    c.attributes = attributesAtRandom(random);
    c.secondName = oneIn(random, 6);
    // The unmapped id is unmapped only in the saver's namespace; others are saved from one too.
    c.userNamespace = c.owner == kUnmappedId || c.group == kUnmappedId || oneIn(random, 4);
    if (coin(random)) {
        c.folderGroup = coin(random) ? kSaversOtherGroup : gid_t{6666};
    }
    if (coin(random)) {
        c.folderDefaultAcl =
            "u::rwx,u:7777:" + bits(bitsAtRandom(random)) + ",g::" + bits(bitsAtRandom(random)) +
            ",g:5555:" + bits(bitsAtRandom(random)) + ",m::" + bits(bitsAtRandom(random)) +
            ",o::" + bits(bitsAtRandom(random));
    }
    constexpr mode_t umasks[] = {022, 002, 077, 0};
    c.umask = pick(random, umasks);
    constexpr Fault faults[] = {Fault::none,
                                Fault::none,
                                Fault::none,
                                Fault::groupRefused,
                                Fault::attributeSettingRefused,
                                Fault::attributeReadFails,
                                Fault::removalFindsNone,
                                Fault::readLease,
                                Fault::runningProgram,
                                Fault::reservationNoSpace,
                                Fault::reservationUnsupported,
                                Fault::ioErrorAfterWriting};
    c.fault = pick(random, faults);
    // A removal that finds no attribute, as some file systems report it, tells the truth only
    // where the folder gave the new file none.
    if (c.fault == Fault::removalFindsNone && !c.folderDefaultAcl.empty()) {
        c.fault = Fault::none;
    }
    c.procHidden = oneIn(random, 10);
    return c;
}

// ---- The run of cases ----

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

class JudgedSave : public ::testing::Test, public OldFileSaves {
protected:
    void SetUp() override {
        setUp();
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
            const Judged judged = saveAndJudge(c);
            if (::testing::Test::HasFatalFailure()) {
                return;
            }
            ++cases;
            ++kinds[pathName(judged.path)];
            ++kinds[c.fault == Fault::none ? "no step failing" : "a step failing"];
            ++kinds[c.owner == saverOf(c) ? "the saver's own file" : "another owner's file"];
            if (c.userNamespace) {
                ++kinds["from a user namespace"];
            }
            if (!c.attributes.empty()) {
                ++kinds["with user attributes"];
            }
            if (c.secondName) {
                ++kinds["of two names"];
            }
            if (!judged.found.empty()) {
                ++failures;
                ADD_FAILURE() << judged.found;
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
};

TEST_F(JudgedSave, RandomOldFilesSavedByRootKeptExactly) {
    runCases(true);
}

TEST_F(JudgedSave, RandomOldFilesSavedByAnAccountKeptExactly) {
    runCases(false);
}

// ---- The way there: the file written at each step of the save ----

// A step of the save on the file that it writes, as a traced run shows it: the call, and which
// of the run's calls of that name it is (counted from 1, as strace's when= counts them).
struct FileStep {
    std::string name;
    int when = 0;
};

// The calls on the file that the save writes, from its open (the new file's, with O_EXCL, or
// the old file's for writing) to its close, the first of each name, among the calls that a run
// recorded.
std::vector<FileStep> stepsOnTheWrittenFile(const std::vector<std::string>& calls) {
    std::vector<FileStep> steps;
    std::map<std::string, int> counts;
    std::string file;
    for (const std::string& line : calls) {
        const std::string name = line.substr(0, line.find('('));
        const int when = ++counts[name];
        if (file.empty()) {
            if (name == "openat" &&
                (line.find("O_EXCL") != std::string::npos ||
                 (line.find("\"QuizResult.txt\"") != std::string::npos &&
                  line.find("O_WRONLY") != std::string::npos)) &&
                line.find(" = -1 ") == std::string::npos) {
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

// The numbers of the calls that a save may make on the file that it writes.
long callNumber(const std::string& name) {
    static const std::map<std::string, long> numbers = {
        {"fchown", SYS_fchown},
        {"fstat", SYS_fstat},
        {"newfstatat", SYS_newfstatat},
        {"fsetxattr", SYS_fsetxattr},
        {"fremovexattr", SYS_fremovexattr},
        {"fgetxattr", SYS_fgetxattr},
        {"flistxattr", SYS_flistxattr},
        {"fchmod", SYS_fchmod},
        {"write", SYS_write},
        {"pwrite64", SYS_pwrite64},
        {"fsync", SYS_fsync},
        {"fdatasync", SYS_fdatasync},
        {"ftruncate", SYS_ftruncate},
        {"fallocate", SYS_fallocate},
        {"fcntl", SYS_fcntl},
        {"fstatfs", SYS_fstatfs},
        {"lseek", SYS_lseek},
        {"close", SYS_close},
    };
    const auto found = numbers.find(name);
    return found == numbers.end() ? -1 : found->second;
}

// Whom the kernel lets do with the file what the old file did not let them, but the saver; a
// line each, empty when nobody.
std::string gainedBy(const OldFileCase& c, const std::vector<std::optional<unsigned>>& before,
                     const std::vector<std::optional<unsigned>>& now) {
    std::ostringstream found;
    for (std::size_t i = 0; i < pool().size(); ++i) {
        const Identity& identity = pool()[i];
        if (!before[i] || !now[i]) {
            found << "  the kernel could not be asked for " << describe(identity) << "\n";
        } else if (identity.uid != saverOf(c) && (*now[i] & ~*before[i]) != 0) {
            found << "  " << describe(identity) << ": " << bits(*before[i]) << " before, "
                  << bits(*now[i]) << " now, gained " << bits(*now[i] & ~*before[i]) << "\n";
        }
    }
    return found.str();
}

struct WayThere {
    const char* name;
    OldFileCase old;
    // Whether the old file is written in place (else a new file is made).
    bool inPlace = false;
};

class JudgedSaveOnTheWay : public JudgedSave, public ::testing::WithParamInterface<WayThere> {};

// Each call on the file that the save writes is held at its entry by strace in turn, in one run:
// the new file as it is after each step before (made, owner and group set, attributes set, mode
// set, written, flushed), or the old file written in place (opened, its space reserved, written,
// cut, flushed). While it is held, the kernel is asked about the file for every identity, and
// the thread is seen still held afterwards, so that the answers are of that very step.
TEST_P(JudgedSaveOnTheWay, TheWrittenFileIsOpenToNobodyNewAtAnyStep) {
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
    const std::vector<FileStep> steps = stepsOnTheWrittenFile(recordedCalls(record));
    ASSERT_GE(steps.size(), 3u) << "the calls on the written file were not found in " << record;
    for (const FileStep& step : steps) {
        ASSERT_GE(callNumber(step.name), 0) << "a call on the written file that this test does "
                                               "not know: "
                                            << step.name;
    }

    const FileState oldState = [&] {
        makeOldFile(c);
        return fileStateOf(desktop / "QuizResult.txt");
    }();
    const int folder = ::open(desktop.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const auto before = kernelAnswers(folder, "QuizResult.txt", pool());
    // A hold that ends before the answers are in is the machine's slowness, not the program's:
    // the run is made again with longer holds, at most twice, and each retry is said. What a
    // run found of a step stands: a retry only looks at the steps not yet seen held.
    std::map<long, std::string> checked;
    // The names of the files seen held: the old one's, or a new one's.
    std::set<std::string> heldNames;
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
                    if ((!name.starts_with(kPartialPrefix) && name != "QuizResult.txt") ||
                        checked.contains(held.call) || !heldOnEntryOf(held, folder)) {
                        continue;
                    }
                    const FileState now = fileStateOf(desktop / name);
                    const auto answers = kernelAnswers(folder, name, pool());
                    const std::vector<HeldThread> still = heldThreads();
                    if (std::none_of(still.begin(), still.end(), [&](const HeldThread& thread) {
                            return thread.task == held.task && thread.call == held.call;
                        })) {
                        continue;
                    }
                    heldNames.insert(name.starts_with(kPartialPrefix) ? "a new file" : name);
                    const std::string found = gainedBy(c, before, answers);
                    checked[held.call] = found.empty()
                                             ? std::string()
                                             : "  old file:\n" + getfaclText(oldState) + "  " +
                                                   name + ", held:\n" + getfaclText(now) + found;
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
    EXPECT_EQ(heldNames,
              std::set<std::string>{GetParam().inPlace ? "QuizResult.txt" : "a new file"});
    for (const FileStep& step : steps) {
        const auto found = checked.find(callNumber(step.name));
        if (found == checked.end()) {
            ADD_FAILURE() << "the written file was not seen held at the entry of " << step.name;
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
        // without an ACL, shut 7777 out; it has a user attribute.
        WayThere{"AnAccountsFileInAFolderWithADefaultAclNamingAUser",
                 {.owner = kSaver,
                  .group = kSaversGroup,
                  .mode = 0640,
                  .attributes = {{"user.xdg.comment", "kept"}},
                  .folderDefaultAcl = "u::rwx,u:7777:rw-,g::r-x,m::rwx,o::---"}},
        // Root saves another's file of the group 6666, in a folder of the group 4243 with a
        // default ACL naming 7777.
        WayThere{"AnotherOwnersFileSavedByRootInASetGroupIdFolderWithADefaultAcl",
                 {.rootSaves = true,
                  .owner = 5555,
                  .group = 6666,
                  .mode = 0660,
                  .folderGroup = kSaversOtherGroup,
                  .folderDefaultAcl = "u::rwx,u:7777:rw-,g::rwx,m::rwx,o::---"}},
        // The account writes in place another's file that an ACL lets it write, and the user
        // 7777 read.
        WayThere{"AnotherOwnersFileWrittenInPlace",
                 {.owner = 5555,
                  .group = 5555,
                  .mode = 0640,
                  .acl = "u::rw-,u:4242:rw-,u:7777:r--,g::---,m::rw-,o::---",
                  .folderGroup = 6666,
                  .folderDefaultAcl = "u::rwx,u:7777:rw-,g::rwx,m::rwx,o::rw-"},
                 true}),
    ByName());

}  // namespace
}  // namespace mawtest
