// What every test of the two programs shares: which build it runs (the native programs, or the
// Windows executables under Wine), a private workspace for each test, and the texts that the
// programs must show.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "process.h"
#include "standin-protocol.h"

namespace mawtest {

namespace fs = std::filesystem;

// A Wine prefix of the tests' own, in `root`, made for the logon name `user`. Wine gives each
// run the logon name that USER holds, and names the account's profile folder
// (C:\users\<name>) after the name that USER held when the prefix was made.
struct WinePrefix {
    fs::path root;
    std::string user;
    fs::path prefix() const {
        return root / "prefix";
    }
    // HOME of the runs in the prefix.
    fs::path home() const {
        return root / "home";
    }
    // The account's profile folder, as a Unix path.
    fs::path profile() const {
        return prefix() / "drive_c" / "users" / user;
    }
    // The desktop that a new prefix gives the account.
    fs::path desktop() const {
        return profile() / "Desktop";
    }
};

// The build under test.
struct Target {
    std::string name;                   // "native" or "windows"
    fs::path programDir;                // where MAWQUIZ and MAWQUIZ_PART2 were built
    fs::path standInFollowUp;           // the stand-in follow-up, built for the same platform
    std::string exeSuffix;              // "" or ".exe"
    std::vector<std::string> launcher;  // what runs a program of this build: nothing, or Wine
    std::string lineEnd;                // what "\n" becomes on the console and in text files
    bool underWine = false;
    WinePrefix wine;      // the prefix made for this run (Wine only)
    fs::path wineServer;  // Wine's wineserver (Wine only)
};

// Defined once per test executable: by target-native.cpp or target-windows.cpp.
const Target& target();

// `text` with each "\n" turned into the target's line end.
std::string lines(std::string_view text);

// The rows of a table of cases that apply to the target: all but those marked nativeOnly when
// the target runs under Wine.
template <typename Row>
std::vector<Row> rowsForTarget(const std::vector<Row>& all) {
    std::vector<Row> rows;
    for (const Row& row : all) {
        if (!row.nativeOnly || !target().underWine) {
            rows.push_back(row);
        }
    }
    return rows;
}

// Names the cases of a table test after their `name` field.
struct ByName {
    template <typename Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
        return info.param.name;
    }
};

// The name and the home folder of the account that the tests run as.
std::string accountName();
fs::path accountHome();
// The logon name that the programs of the target see: the tests' own account natively, the
// prefix's account under Wine.
std::string logonName();

// True when this run must not skip anything (CI=true).
bool everythingRequired();

// Skips the current test with `reason` shown, or fails it where nothing may be skipped.
#define MAWTEST_SKIP_OR_FAIL(reason)                                                    \
    do {                                                                                \
        const std::string mawtestReason = (reason);                                     \
        if (::mawtest::everythingRequired()) {                                          \
            FAIL() << "cannot run here, and CI=true allows no skip: " << mawtestReason; \
        }                                                                               \
        GTEST_SKIP() << mawtestReason;                                                  \
    } while (0)

// Skips the current test, or fails it where nothing may be skipped, when `unavailable` (one
// of the ...Unavailable() checks) gives a reason.
#define MAWTEST_REQUIRE(unavailable)                      \
    do {                                                  \
        const std::string mawtestMissing = (unavailable); \
        if (!mawtestMissing.empty()) {                    \
            MAWTEST_SKIP_OR_FAIL(mawtestMissing);         \
        }                                                 \
    } while (0)

// A private folder for one test, removed when it ends:
//   bin/       the programs, as a user's installation holds them
//   cwd/       the working directory of the runs
//   handlers/  first on PATH: a stand-in "xdg-open" that records its arguments
//   home/      mounted over the account's home for sandboxed runs (native only)
struct Workspace {
    fs::path root;
    fs::path bin() const {
        return root / "bin";
    }
    fs::path cwd() const {
        return root / "cwd";
    }
    fs::path handlers() const {
        return root / "handlers";
    }
    fs::path home() const {
        return root / "home";
    }
    // Where the stand-in "xdg-open" records what it was given.
    fs::path webRecord() const {
        return handlers() / "xdg-open.record";
    }
};

Workspace makeWorkspace();
void removeWorkspace(const Workspace& workspace);

// Copies the built program `name` ("MAWQUIZ", "MAWQUIZ_PART2") into `folder`; its new path.
fs::path installProgram(const fs::path& folder, const std::string& name);
// Copies the stand-in follow-up into `folder` under the follow-up's file name; its new path.
fs::path installStandIn(const fs::path& folder);
// What the stand-in follow-up recorded in `folder` ("" when it was not started there), waiting
// up to `within` for it to appear.
std::string standInRecord(const fs::path& folder, milliseconds within);
// The file in which the stand-in follow-up in `folder` records its start.
fs::path standInRecordFile(const fs::path& folder);
// The stand-in's own line on standard output, how it records a start with no arguments, and
// its exit code.
inline constexpr std::string_view kStandInBanner = standin::kBanner;
inline const std::string kStandInNoArguments = standin::recordOf({});
inline constexpr int kStandInExitCode = standin::kExitCode;
// Makes the stand-in in `folder` wait, once started, until releaseStandIn is called.
void holdStandIn(const fs::path& folder);
void releaseStandIn(const fs::path& folder);

// Waits up to `within` for `file` to appear; its content, or "" if it did not.
std::string waitForFile(const fs::path& file, milliseconds within);
std::string readFile(const fs::path& file);
void writeFile(const fs::path& file, std::string_view content);

// A launch of `program` in the workspace, with a controlled environment.
Launch launchOf(const Workspace& workspace, const fs::path& program, std::string input = "");

// The desktop that the follow-up writes to in the tests: natively the Desktop folder of the
// workspace's home (seen by the program as the account's home), under Wine the one in the
// run's prefix.
fs::path testDesktop(const Workspace& workspace);
// Makes testDesktop there and empty, as each test expects it.
void resetTestDesktop(const Workspace& workspace);
// Makes `launch` write to testDesktop: natively by mounting the workspace's home over the
// account's home, the workspace kept reachable; under Wine the prefix is the sandbox already.
void useTestDesktop(const Workspace& workspace, Launch& launch);
// Mounts the workspace's home over `home`, an account's home folder, for `launch`, the
// workspace kept reachable (native only).
void mountWorkspaceHome(const Workspace& workspace, Launch& launch, const fs::path& home);
// Why testDesktop cannot be had on this machine; empty when it can.
std::string testDesktopUnavailable();

// Why a program run under another account's user id could not reach `folder` (a folder on the
// way there that others cannot enter, as a temporary folder inside root's home); empty when it
// can.
std::string otherAccountsBarredFrom(const fs::path& folder);

// ---- Wine prefixes (Windows target only) ----

// Where a user's unpacked download lies, relative to the profile folder: a folder whose name
// has spaces and characters that no ANSI code page holds all of.
fs::path downloadFolder();

// A launch of `argv` (Wine's launcher is put in front) in `prefix`, as the logon name `user`,
// with the display of the run's own when it has one, standard output on /dev/null.
Launch wineLaunch(const WinePrefix& prefix, const std::string& user, std::vector<std::string> argv);
// Makes `launch`, a Wine launch, run in `prefix` as the logon name `user`.
void useWinePrefix(Launch& launch, const WinePrefix& prefix, const std::string& user);
// Makes `prefix` anew, keeps one wineserver running for it, and gives its account real profile
// folders (an empty desktop among them) instead of Wine's links into HOME. What failed, or
// empty.
std::string makeWinePrefix(const WinePrefix& prefix);
// Ends the wineserver of `prefix`.
void endWinePrefix(const WinePrefix& prefix);
// Makes the desktop of `prefix` there and empty again, as each test expects it.
void resetDesktop(const WinePrefix& prefix);

// Sets the environment variable `name` of `launch`, replacing an earlier value.
void setEnvironment(Launch& launch, std::string_view name, const std::string& value);

// Both real programs side by side and a desktop of the test's own for the account, for runs
// of the whole system in a private home (native only).
class WholeSystem : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A launch of the quiz in the sandbox.
    Launch quizLaunch(std::string input = "") const;

    Workspace workspace;
    std::string name;
    fs::path desktop;
};

// ---- The quiz as its users see it ----

struct QuizEntry {
    std::string_view text;
    std::array<std::string_view, 4> options;
    int correct;
};
extern const std::array<QuizEntry, 13> kQuiz;

// The replies that get every question right, one a line.
std::string allRightReplies();
// The question, its numbered choices and the prompt of entry `index`.
std::string questionBlock(std::size_t index);
// The verdict on entry `index` and the empty line below it.
std::string verdict(std::size_t index, bool right);
// The whole quiz output up to the pause, for verdicts given as 13 letters, R (right) or W.
std::string quizTranscript(std::string_view verdicts);

// ---- The follow-up as its users see it ----

std::string greetingAndQuestion(std::string_view name);
std::string videoAddress();
// What the stand-in web handler records when it is handed the video.
std::string videoRecord();
inline constexpr std::string_view kResultLine = "you fucking suck dude\n";

}  // namespace mawtest
