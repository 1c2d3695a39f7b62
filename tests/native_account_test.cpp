// The account database behind the follow-up's greeting, natively: the name comes from the
// account that the program runs as, never from the environment, and it reaches the terminal
// with its control characters and the bytes that are not UTF-8 shown as "?", so that a name
// cannot retitle, recolour or otherwise drive the user's terminal; every other character of the
// name comes out as it is.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "account-database.h"
#include "accounts.h"
#include "desktop-fixture.h"
#include "desktop.h"
#include "files.h"
#include "launch.h"
#include "run.h"
#include "sandbox-probes.h"
#include "sandbox.h"
#include "settings.h"
#include "skip.h"
#include "tables.h"
#include "texts.h"
#include "workspace.h"

namespace mawtest {
namespace {

// A user id with no entry in the account database.
uid_t unnamedUserId() {
    for (uid_t uid = 1999999000; uid < 1999999100; ++uid) {
        if (::getpwuid(uid) == nullptr) {
            return uid;
        }
    }
    return 0;
}

TEST(FollowUpAccount, AnAccountWithoutANameEndsWithAnError) {
    // The run has the test's home mounted over the account's, as every native run has.
    MAWTEST_REQUIRE(privateHomeUnavailable());
    MAWTEST_REQUIRE(otherUserUnavailable());
    MAWTEST_REQUIRE(otherAccountsBarredFrom(fs::temp_directory_path()));
    const uid_t uid = unnamedUserId();
    ASSERT_NE(uid, 0U) << "every user id tried has an account";
    const ScopedWorkspace scoped;
    const Workspace& workspace = scoped.workspace;
    const fs::path program = installProgram(workspace.bin(), "MAWQUIZ_PART2");

    // The name comes from the account database, not from the environment.
    Launch launch = launchOf(workspace, program, "yes\n");
    setEnvironment(launch, "USER", accountName());
    setEnvironment(launch, "LOGNAME", accountName());
    launch.sandbox.uid = uid;
    // The handler, were it started, could write its record as that user.
    fs::permissions(workspace.handlers(), fs::perms::all);
    // Whatever the follow-up started has ended when the run returns: no handler can still be
    // on its way to its record.
    launch.awaitDescendants = true;
    const Outcome outcome = run(launch);
    EXPECT_EQ(outcome.out, "") << describe(outcome);
    EXPECT_EQ(outcome.err, kNoUserName) << describe(outcome);
    EXPECT_EQ(outcome.exitCode, 1) << describe(outcome);
    EXPECT_FALSE(fs::exists(workspace.webRecord())) << readFile(workspace.webRecord());
}

TEST(FollowUpAccount, TheGreetingNamesTheAccountNotTheEnvironment) {
    MAWTEST_REQUIRE(testDesktopUnavailable());
    const ScopedWorkspace scoped;
    const Workspace& workspace = scoped.workspace;
    const fs::path program = installProgram(workspace.bin(), "MAWQUIZ_PART2");
    Launch launch = launchOf(workspace, program, "maybe\n");
    setEnvironment(launch, "USER", "../../tmp/somebody-else");
    setEnvironment(launch, "LOGNAME", "../../tmp/somebody-else");
    const Outcome outcome = run(launch);
    EXPECT_EQ(outcome.out, greetingAndQuestion(accountName())) << describe(outcome);
    EXPECT_EQ(outcome.exitCode, 1);
}

struct NameCase {
    const char* name;
    std::string logonName;  // as the account database holds it
    std::string shown;      // as the greeting must show it
};

// The characters that a terminal takes as commands: C0 controls but the line end, DEL, and the
// C1 controls in their UTF-8 form.
bool holdsControls(std::string_view text) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        const bool c1 = c == 0xC2 && at + 1 < text.size() &&
                        static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[at + 1]) <= 0x9F;
        if ((c < 0x20 && c != '\n') || c == 0x7F || c1) {
            return true;
        }
    }
    return false;
}

class Greeting : public ::testing::TestWithParam<NameCase> {};

TEST_P(Greeting, ShowsTheNameWithoutItsControlCharacters) {
    MAWTEST_REQUIRE(privateHomeUnavailable());
    const NameCase& row = GetParam();
    const ScopedWorkspace scoped;
    const Workspace& workspace = scoped.workspace;
    const fs::path program = installProgram(workspace.bin(), "MAWQUIZ_PART2");
    // The tests' own account, under the case's name.
    Launch launch = launchOf(workspace, program, "maybe\n");
    useAccountDatabase(
        workspace, launch,
        accountEntry(row.logonName, ::getuid(), ::getgid(), "Quiz Taker", accountHome()));
    const Outcome outcome = run(launch);
    EXPECT_EQ(outcome.out, greetingAndQuestion(row.shown)) << describe(outcome);
    EXPECT_FALSE(holdsControls(outcome.out));
    EXPECT_EQ(outcome.err, kInvalidAnswer);
    EXPECT_EQ(outcome.exitCode, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Greeting,
    ::testing::Values(
        // A new window title, then red text: ESC, BEL and their sequences.
        NameCase{"EscapeSequences", "ro\x1b]0;PWNED\a\x1b[31mot", "ro?]0;PWNED??[31mot"},
        NameCase{"OtherC0ControlsAndDelete",
                 "a\x01"
                 "b\tc\rd\x1f"
                 "e\x7f"
                 "f",
                 "a?b?c?d?e?f"},
        // U+009B is a CSI to xterm and VTE, U+0085 a line end to some; U+0080 and U+009F bound
        // the C1 range.
        NameCase{"C1Controls",
                 "a\xc2\x9b"
                 "31mb\xc2\x85"
                 "c\xc2\x80"
                 "d\xc2\x9f"
                 "e",
                 "a?31mb?c?d?e"},
        // Each byte that is no part of well-formed UTF-8 is one "?": a stray continuation byte,
        // a lead byte with too few behind it, overlong forms, a surrogate, beyond U+10FFFF.
        NameCase{"BytesThatAreNotUtf8",
                 "a\x80"
                 "b\xff"
                 "c\xc3"
                 "d\xe2\x82"
                 "e\xc0\xaf"
                 "f\xe0\x80\xaf"
                 "g\xed\xa0\x80"
                 "h\xf4\x90\x80\x80"
                 "i\xf8\x88\x80\x80\x80"
                 "j\xc3",
                 "a?b?c?d??e??f???g???h????i?????j?"},
        NameCase{"Jose", "José", "José"}, NameCase{"Lukasz", "Łukasz", "Łukasz"},
        NameCase{"WangWei", "王伟", "王伟"},
        // The characters next to the controls and at the ends of the ranges stay: U+007E,
        // U+00A0, U+07FF, U+0800, U+D7FF, U+E000, U+FFFF, U+10000, U+10FFFF.
        NameCase{"EveryOtherCharacterUpToTheLast",
                 "~\xc2\xa0\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf"
                 "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf",
                 "~\xc2\xa0\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf"
                 "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"}),
    ByName());

// ---- Names from an account database of the test's own, each account under its own user id ----

class GreetedAccount : public DesktopFixture {};

TEST_F(GreetedAccount, AnAccountWithAnEmptyNameEndsWithAnError) {
    Launch launch = launchAs(kUnnamed);
    makeFolder(kUnnamed, workspace.home() / "Desktop");
    const Outcome outcome = run(launch);
    EXPECT_EQ(outcome.out, "") << describe(outcome);
    EXPECT_EQ(outcome.err, kNoUserName);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(resultFiles(), std::vector<fs::path>{});
}

TEST_F(GreetedAccount, TheLongestNameThatFitsIsGreetedWholeAndTheNextIsAnError) {
    ASSERT_EQ(kLongestName.size(), kLongestNameBytes);
    const Outcome longest = run(launchAs(kLongest));
    EXPECT_EQ(longest.out, greetingAndQuestion(kLongestName)) << describe(longest);
    EXPECT_EQ(longest.err, kResultNotCreated);

    const Outcome tooLong = run(launchAs(kTooLong));
    EXPECT_EQ(tooLong.out, "") << describe(tooLong);
    EXPECT_EQ(tooLong.err, kNoUserName);
    EXPECT_EQ(tooLong.exitCode, 1);
}

// The account database's entry does not fit the first buffer: the lookup grows its buffer
// until it fits, and the account is greeted and saved for as any other.
TEST_F(GreetedAccount, AnEntryLongerThanTheFirstBufferIsStillGreeted) {
    Launch launch = launchAs(kLongEntry);
    launch.timeout = milliseconds(10000);
    makeFolder(kLongEntry, workspace.home() / "Desktop");
    const Outcome outcome = run(launch);
    EXPECT_FALSE(outcome.timedOut) << describe(outcome);
    EXPECT_EQ(outcome.out, greetingAndQuestion(kLongEntry.name) + std::string(kCheckDesktop))
        << describe(outcome);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(resultFiles(), std::vector<fs::path>{workspace.home() / "Desktop/QuizResult.txt"});
}

}  // namespace
}  // namespace mawtest
