// How the Windows programs hand work to the shell, as Wine's trace of the shell shows it: both
// launches wait until the shell has handed over (SEE_MASK_NOASYNC, since both programs end
// right after) and keep the shell's own dialogs; and "yes" in a prefix that has no handler for
// web addresses reports the launch that failed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <regex>

#include "accounts.h"
#include "desktop.h"
#include "files.h"
#include "launch.h"
#include "run.h"
#include "standin.h"
#include "target.h"
#include "texts.h"
#include "wine.h"
#include "workspace.h"

namespace mawtest {
namespace {

constexpr std::uint32_t kNoAsync = 0x100;  // SEE_MASK_NOASYNC
constexpr std::uint32_t kNoUi = 0x400;     // SEE_MASK_FLAG_NO_UI

// The masks of the shell's launches of `file` (a part of its name) in Wine's +exec trace.
std::vector<std::uint32_t> launchMasks(const std::string& trace, const std::string& file) {
    std::vector<std::uint32_t> masks;
    const std::regex launch("SHELL_execute mask=0x([0-9a-fA-F]{8}) [^\\n]*file=L\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(trace.begin(), trace.end(), launch);
         it != std::sregex_iterator(); ++it) {
        if ((*it)[2].str().find(file) != std::string::npos) {
            masks.push_back(static_cast<std::uint32_t>(std::stoul((*it)[1].str(), nullptr, 16)));
        }
    }
    return masks;
}

class ShellLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        resetTestDesktop(workspace);
    }
    void TearDown() override {
        resetTestDesktop(workspace);
    }

    // A launch of `program` with Wine's trace of the shell on its standard error.
    Launch withShellTrace(const fs::path& program, std::string input) const {
        Launch launch = launchOf(workspace, program, std::move(input));
        setEnvironment(launch, "WINEDEBUG", "+exec");
        launch.awaitDescendants = true;
        return launch;
    }

    ScopedWorkspace scoped;
    const Workspace& workspace = scoped.workspace;
};

TEST_F(ShellLaunch, TheVideoIsHandedOverBeforeTheFollowUpEnds) {
    const fs::path program = installProgram(workspace.bin(), "MAWQUIZ_PART2");
    const Outcome outcome = run(withShellTrace(program, "yes\n"));
    EXPECT_EQ(outcome.exitCode, 0) << describe(outcome);
    EXPECT_EQ(readFile(workspace.webRecord()), videoRecord());
    const std::vector<std::uint32_t> masks = launchMasks(outcome.err, videoAddress());
    ASSERT_EQ(masks.size(), 1U) << outcome.err;
    EXPECT_EQ(masks[0] & kNoAsync, kNoAsync) << std::hex << masks[0];
    EXPECT_EQ(masks[0] & kNoUi, 0U) << std::hex << masks[0];
}

TEST_F(ShellLaunch, TheFollowUpIsHandedOverBeforeTheQuizEnds) {
    const fs::path quiz = installProgram(workspace.bin(), "MAWQUIZ");
    installStandIn(workspace.bin());
    const Outcome outcome = run(withShellTrace(quiz, allRightReplies() + "\n"));
    EXPECT_EQ(outcome.exitCode, 0) << describe(outcome);
    EXPECT_EQ(standInRecord(workspace.bin(), milliseconds(0)), kStandInNoArguments);
    const std::vector<std::uint32_t> masks = launchMasks(outcome.err, "MAWQUIZ_PART2.exe");
    ASSERT_EQ(masks.size(), 1U) << outcome.err;
    EXPECT_EQ(masks[0] & kNoAsync, kNoAsync) << std::hex << masks[0];
    EXPECT_EQ(masks[0] & kNoUi, 0U) << std::hex << masks[0];
}

// A run of Wine's reg.exe in the tests' prefix.
Outcome reg(const Workspace& workspace, std::vector<std::string> arguments) {
    Launch launch = launchOf(workspace, "reg");
    launch.argv.insert(launch.argv.end(), arguments.begin(), arguments.end());
    return run(launch);
}

TEST_F(ShellLaunch, YesWithNoHandlerForWebAddressesReportsTheFailedLaunch) {
    const fs::path program = installProgram(workspace.bin(), "MAWQUIZ_PART2");
    // Wine's drive Z: is the Unix root.
    std::string saved = "Z:" + (workspace.root / "https.reg").string();
    std::replace(saved.begin(), saved.end(), '/', '\\');
    const Outcome exported = reg(workspace, {"export", "HKCR\\https", saved, "/y"});
    ASSERT_EQ(exported.exitCode, 0) << describe(exported);
    const Outcome deleted = reg(workspace, {"delete", "HKCR\\https", "/f"});
    ASSERT_EQ(deleted.exitCode, 0) << describe(deleted);

    const Outcome outcome = run(withShellTrace(program, "yes\n"));
    const Outcome restored = reg(workspace, {"import", saved});
    EXPECT_EQ(restored.exitCode, 0) << describe(restored);

    EXPECT_EQ(outcome.out, lines(greetingAndQuestion(logonName()))) << describe(outcome);
    EXPECT_NE(outcome.err.find(lines(browserError())), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_FALSE(fs::exists(workspace.webRecord()));
}

}  // namespace
}  // namespace mawtest
