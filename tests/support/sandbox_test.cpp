// The fence around the programs under test, as the support builds it.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "account-database.h"
#include "files.h"
#include "launch.h"
#include "run.h"
#include "sandbox-probes.h"
#include "sandbox.h"
#include "settings.h"
#include "skip.h"
#include "workspace.h"

namespace mawtest {
namespace {

// The fence fails closed: a run that asks for a home replacement without a home to put it over
// is not made at all, never made against the real home.
TEST(Sandbox, AHomeReplacementWithoutAHomeIsAnErrorAndNothingRuns) {
    MAWTEST_REQUIRE(privateHomeUnavailable());
    const ScopedWorkspace scoped;
    const Workspace& workspace = scoped.workspace;
    const fs::path ran = workspace.root / "ran";
    Launch launch = launchOf(workspace, "/bin/sh");
    launch.argv = {"/bin/sh", "-c", "echo ran > \"$0\"", ran.string()};
    launch.sandbox.homeReplacement = workspace.home();
    launch.sandbox.accountHome.clear();
    const Outcome outcome = run(launch);
    EXPECT_NE(outcome.setupError, "") << describe(outcome);
    EXPECT_FALSE(fs::exists(ran)) << "the program ran";
}

// Makes the calling process, a forked child, the owner of a mount namespace of its own in which
// /etc is an empty tmpfs, which it may change as an administrator changes the machine's (as
// root, or as root of a user namespace that maps the tests' own ids). Returns false on a
// failure.
bool ownEtc() {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (uid != 0) {
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            return false;
        }
        const std::string users = "0 " + std::to_string(uid) + " 1";
        const std::string groups = "0 " + std::to_string(gid) + " 1";
        writeFile("/proc/self/setgroups", "deny");
        writeFile("/proc/self/uid_map", users);
        writeFile("/proc/self/gid_map", groups);
    } else if (::unshare(CLONE_NEWNS) != 0) {
        return false;
    }
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("tmpfs", "/etc", "tmpfs", 0, "mode=0755") == 0;
}

// The account database of a run stays its own when another process replaces the machine's by a
// rename (as useradd, adduser and chfn write /etc/passwd) while the run is under way. Played in
// a child with an /etc of its own, the machine's left alone: the program waits until the
// database that it would find in /etc has been replaced, then reads its /etc/passwd.
TEST(Sandbox, TheAccountDatabaseStaysTheRunsOwnWhenTheMachinesIsReplacedMidRun) {
    MAWTEST_REQUIRE(privateHomeUnavailable());
    const ScopedWorkspace scoped;
    const Workspace& workspace = scoped.workspace;
    const std::string database = accountEntry("quizzer", 4242, 4242, "Quiz Taker", "/nowhere");
    const fs::path started = workspace.root / "started";
    const fs::path replaced = workspace.root / "replaced";
    const fs::path shown = workspace.root / "shown";
    const std::string machines = readFile("/etc/passwd");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!ownEtc()) {
            std::perror("an /etc of the test's own");
            ::_exit(2);
        }
        writeFile("/etc/passwd", machines);
        Launch launch = launchOf(workspace, "/bin/sh");
        launch.argv = {"/bin/sh", "-c",
                       "touch \"$0\"; i=0; while [ ! -e \"$1\" ] && [ $i -lt 200 ]; do"
                       " sleep 0.05; i=$((i + 1)); done; cat /etc/passwd",
                       started.string(), replaced.string()};
        useAccountDatabase(workspace, launch, database);
        std::thread replace([&] {
            waitForFile(started, milliseconds(10000));
            writeFile("/etc/passwd.new", machines + "added:x:4343:4343::/:/bin/sh\n");
            std::rename("/etc/passwd.new", "/etc/passwd");
            writeFile(replaced, "");
        });
        const Outcome outcome = run(launch);
        replace.join();
        writeFile(shown, outcome.out + outcome.setupError);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(readFile(shown), database);
}

}  // namespace
}  // namespace mawtest
