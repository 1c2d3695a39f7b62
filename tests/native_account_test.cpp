// The account database behind the follow-up's greeting, natively: the name comes from the
// account that the program runs as, never from the environment.
#include <gtest/gtest.h>
#include <pwd.h>

#include "accounts.h"
#include "files.h"
#include "launch.h"
#include "run.h"
#include "sandbox.h"
#include "settings.h"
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
    const Outcome outcome = run(launch);
    EXPECT_EQ(outcome.out, "") << describe(outcome);
    EXPECT_EQ(outcome.err, "Error getting username.\n");
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(waitForFile(workspace.webRecord(), milliseconds(200)), "");
}

TEST(FollowUpAccount, TheGreetingNamesTheAccountNotTheEnvironment) {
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

}  // namespace
}  // namespace mawtest
