// The fence around the programs under test, as the support builds it.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace mawtest
