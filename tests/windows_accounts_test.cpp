// The Windows programs for accounts as Windows users have them: logon names inside and outside
// the ANSI code page, the programs in a folder of the profile whose name has spaces and
// characters outside it, and desktops redirected elsewhere. Each account has a Wine prefix of
// its own, copied from one made under its name, so that its profile folder carries that name.
#include <gtest/gtest.h>

#include <map>

#include "files.h"
#include "launch.h"
#include "prepared-prefixes.h"
#include "run.h"
#include "standin.h"
#include "tables.h"
#include "target.h"
#include "texts.h"
#include "wine.h"
#include "workspace.h"

namespace mawtest {
namespace {

using Account = WineAccount;

const std::vector<Account>& kAccounts = windowsAccounts();

// The account's desktop as a new prefix has it.
constexpr std::string_view kOwnDesktop = "%USERPROFILE%\\Desktop";

constexpr std::string_view kShellFolders =
    "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

class Accounts : public ::testing::TestWithParam<Account> {
public:
    static void TearDownTestSuite() {
        for (const auto& [user, prefix] : prefixes()) {
            endWinePrefix(prefix);
        }
        prefixes().clear();
    }

    // The account's own prefix, copied from the one prepared for it the first time that a case
    // asks for it, with its own wineserver and Wine's services started. What failed, or empty.
    static std::string copyPrefix(const Account& account) {
        if (prefixes().count(account.user) == 1) {
            return {};
        }
        const WinePrefix prefix{testPrefix().root / "accounts" / account.name, account.user};
        std::string failed = copyWinePrefix(preparedPrefix(account.user), prefix);
        if (failed.empty()) {
            failed = warmUpWine(prefix, crossBuilt("MAWQUIZ_PART2"));
        }
        if (failed.empty()) {
            prefixes().emplace(account.user, prefix);
        }
        return failed;
    }

    void SetUp() override {
        ASSERT_EQ(copyPrefix(GetParam()), "") << GetParam().name;
        workspace = makeWorkspace();
        folder = prefix().profile() / downloadFolder();
        fs::create_directories(folder);
        quiz = installProgram(folder, "MAWQUIZ");
        followUp = installProgram(folder, "MAWQUIZ_PART2");
        resetDesktop(prefix());
    }

    void TearDown() override {
        if (prefixes().count(user()) == 1) {
            if (desktopMoved) {
                redirectDesktop(std::string(kOwnDesktop));
            }
            std::error_code ignored;
            fs::remove_all(folder, ignored);
            fs::remove_all(prefix().profile() / "OneDrive", ignored);
            resetDesktop(prefix());
        }
        removeWorkspace(workspace);
    }

    static std::map<std::string, WinePrefix>& prefixes() {
        static std::map<std::string, WinePrefix> made;
        return made;
    }

    const std::string& user() const {
        return GetParam().user;
    }
    const WinePrefix& prefix() const {
        return prefixes().at(user());
    }

    Outcome start(const fs::path& program, std::string input, const std::string& logon) const {
        Launch launch = launchOf(workspace, program, std::move(input));
        useWinePrefix(launch, prefix(), logon);
        return run(launch);
    }
    Outcome start(const fs::path& program, std::string input) const {
        return start(program, std::move(input), user());
    }

    // Sets the account's desktop in the registry, as folder redirection does.
    void redirectDesktop(const std::string& to) {
        desktopMoved = to != kOwnDesktop;
        Launch reg = wineLaunch(prefix(), user(),
                                {"reg", "add", std::string(kShellFolders), "/v", "Desktop", "/t",
                                 "REG_EXPAND_SZ", "/d", to, "/f"});
        const Outcome done = run(reg);
        ASSERT_EQ(done.exitCode, 0) << describe(done);
    }

    std::vector<std::string> filesUnder(const fs::path& top) const {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(top)) {
            if (entry.path().filename() == "QuizResult.txt") {
                found.push_back(fs::relative(entry.path(), top).string());
            }
        }
        return found;
    }

    // Whether the case moved the account's desktop away from kOwnDesktop.
    bool desktopMoved = false;
    Workspace workspace;
    fs::path folder;
    fs::path quiz;
    fs::path followUp;
};

TEST_P(Accounts, NoGreetsTheWholeNameInUtf8AndWritesTheResultFile) {
    const Outcome outcome = start(followUp, "no\n");
    EXPECT_EQ(outcome.out, lines(greetingAndQuestion(user()) + std::string(kCheckDesktop)))
        << describe(outcome);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.exitCode, 0);
    const std::string content = readFile(prefix().desktop() / "QuizResult.txt");
    EXPECT_EQ(content, lines(kResultLine));
    EXPECT_EQ(content.size(), 23U);
}

TEST_P(Accounts, AnInvalidAnswerGreetsTheNameAndEndsWithTheError) {
    const Outcome outcome = start(followUp, "maybe\n");
    EXPECT_EQ(outcome.out, lines(greetingAndQuestion(user()))) << describe(outcome);
    EXPECT_EQ(outcome.err, lines(kInvalidAnswer));
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_TRUE(fs::is_empty(prefix().desktop()));
}

TEST_P(Accounts, TheQuizStartsTheFollowUpBesideItInAFolderOfAnyName) {
    installStandIn(folder);
    const Outcome outcome = start(quiz, allRightReplies() + "\n");
    EXPECT_EQ(outcome.exitCode, 0) << describe(outcome);
    EXPECT_EQ(standInRecord(folder, milliseconds(20000)), kStandInNoArguments)
        << "the stand-in in " << folder << " was not started";
}

TEST_P(Accounts, ARedirectedDesktopGetsTheFileAndTheOldFolderNothing) {
    ASSERT_NO_FATAL_FAILURE(redirectDesktop("%USERPROFILE%\\OneDrive\\Desktop"));
    const fs::path redirected = prefix().profile() / "OneDrive" / "Desktop";
    fs::create_directories(redirected);
    const Outcome outcome = start(followUp, "no\n");
    EXPECT_EQ(outcome.out, lines(greetingAndQuestion(user()) + std::string(kCheckDesktop)))
        << describe(outcome);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(readFile(redirected / "QuizResult.txt"), lines(kResultLine));
    EXPECT_EQ(
        filesUnder(prefix().prefix() / "drive_c"),
        std::vector<std::string>{
            (fs::path("users") / user() / "OneDrive" / "Desktop" / "QuizResult.txt").string()});
}

TEST_P(Accounts, ADesktopRedirectedToAMissingFolderIsAnErrorAndNothingIsMade) {
    ASSERT_NO_FATAL_FAILURE(redirectDesktop("%USERPROFILE%\\OneDrive\\Desktop"));
    const Outcome outcome = start(followUp, "no\n");
    EXPECT_EQ(outcome.out, lines(greetingAndQuestion(user()))) << describe(outcome);
    EXPECT_EQ(outcome.err, lines(kResultNotCreated));
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_FALSE(fs::exists(prefix().profile() / "OneDrive"));
    EXPECT_EQ(filesUnder(prefix().prefix() / "drive_c"), std::vector<std::string>{});
}

// A run in the account's own prefix that fails with a known fault of the surroundings is made
// again from the state of that prefix before it: its desktop, the OneDrive desktop that a
// redirection names, and the working folder are as they were, whatever the first try left
// there. The fault is staged under a name of its own, so that the suite's count of Wine's own
// faults stays true.
TEST_P(Accounts, ARetryStartsFromTheStateOfTheAccountsOwnPrefix) {
    const fs::path oneDrive = prefix().profile() / "OneDrive" / "Desktop";
    fs::create_directories(oneDrive);
    Launch launch = launchOf(workspace, "/bin/sh");
    useWinePrefix(launch, prefix(), user());
    const std::vector<fs::path> written = {prefix().desktop() / "QuizResult.txt",
                                           oneDrive / "QuizResult.txt",
                                           workspace.cwd() / "planted.marker"};
    launch.argv = {"/bin/sh", "-c",
                   "n=$(($(cat \"$0\" 2>/dev/null || echo 0) + 1)); echo $n > \"$0\";"
                   " for f in \"$@\"; do"
                   "   if [ -e \"$f\" ]; then echo \"not from a fresh state: $f\"; exit 1; fi;"
                   " done;"
                   " if [ $n -gt 1 ]; then exit 0; fi;"
                   " for f in \"$@\"; do echo first > \"$f\"; done;"
                   " echo 'a staged fault of the surroundings' >&2; exit 127",
                   (workspace.root / "tries").string()};
    for (const fs::path& file : written) {
        launch.argv.push_back(file.string());
    }
    launch.retry.fault = "a staged fault of the surroundings";
    const Outcome outcome = run(launch);
    EXPECT_EQ(outcome.exitCode, 0) << describe(outcome);
    EXPECT_EQ(outcome.retries, 1);
    for (const fs::path& file : written) {
        EXPECT_FALSE(fs::exists(file)) << file;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Accounts, ::testing::ValuesIn(kAccounts), ByName());

// Logon names up to the program's own limit, 256 characters (UNLEN, which domain and Microsoft
// accounts may reach; local accounts stop at 20), are greeted whole, each character three
// UTF-8 bytes here; one character more is an error, never a name cut short. They run in the
// prefix of one account.
class LongNames : public Accounts {};

TEST_P(LongNames, UpToTheLimitAreGreetedWhole) {
    for (const std::size_t length : {100U, 256U}) {
        const std::string name = repeated("王", length);
        const Outcome outcome = start(followUp, "maybe\n", name);
        EXPECT_EQ(outcome.out, lines(greetingAndQuestion(name)))
            << length << " characters: " << describe(outcome);
        EXPECT_EQ(outcome.err, lines(kInvalidAnswer));
        EXPECT_EQ(outcome.exitCode, 1);
    }
}

TEST_P(LongNames, BeyondTheLimitAreAnError) {
    const Outcome outcome = start(followUp, "maybe\n", repeated("王", 257));
    EXPECT_EQ(outcome.out, "") << describe(outcome);
    EXPECT_EQ(outcome.err, lines(kNoUserName));
    EXPECT_EQ(outcome.exitCode, 1);
}

INSTANTIATE_TEST_SUITE_P(Table, LongNames, ::testing::Values(kAccounts.back()), ByName());

// Both suites run in the accounts' own prefixes (Accounts::copyPrefix) alone.
[[maybe_unused]] const bool kOwnPrefixes = runInPrefixesOfTheirOwn({"Accounts", "LongNames"});

}  // namespace
}  // namespace mawtest
