// MAWQUIZ.exe installed deep under Wine: the quiz asks Windows for its own path in a buffer of
// MAX_PATH (260) characters, which a longer path fills whole, and then in larger ones. It then
// hands the shell the follow-up's path, six characters longer than its own, which Wine's shell
// starts only while that path is shorter than MAX_PATH; from there on the quiz must say what
// the shell said, as for any start that fails, not fail on its own path.
#include <gtest/gtest.h>

#include "launch.h"
#include "run.h"
#include "standin.h"
#include "target.h"
#include "texts.h"
#include "workspace.h"

namespace mawtest {
namespace {

// The path of the Unix path `path` as Windows programs under Wine see it: on drive Z:.
std::string windowsPathOf(const fs::path& path) {
    return "Z:" + path.string();
}

struct DeepInstall {
    std::size_t length;  // of the quiz's Windows path, in characters
    bool starts;         // whether the shell can start the follow-up from there
};

void PrintTo(const DeepInstall& row, std::ostream* os) {
    *os << row.length << " characters, " << (row.starts ? "starts" : "the shell cannot start it");
}

class QuizInstalledDeepUnderWine : public ::testing::TestWithParam<DeepInstall> {};

TEST_P(QuizInstalledDeepUnderWine, StartsTheFollowUpBesideItOrSaysWhyTheShellDidNot) {
    const ScopedWorkspace scoped;
    const Workspace& workspace = scoped.workspace;
    const DeepInstall& row = GetParam();
    const std::string base = (workspace.root / "p").string() + "/";
    const std::string exe = "/MAWQUIZ.exe";
    // Folders of at most 200 characters each, as one name may have at most 255.
    std::string padding(row.length - windowsPathOf(base).size() - exe.size(), 'd');
    for (std::size_t at = 200; at + 1 < padding.size(); at += 201) {
        padding[at] = '/';
    }
    const fs::path folder = base + padding;
    fs::create_directories(folder);
    const fs::path quiz = installProgram(folder, "MAWQUIZ");
    ASSERT_EQ(windowsPathOf(quiz).size(), row.length);
    installStandIn(folder);

    Launch launch = launchOf(workspace, quiz, allRightReplies() + "\n");
    // Whatever the quiz started has ended when the run returns, so that a follow-up started
    // late would have recorded its start.
    launch.awaitDescendants = true;
    const Outcome outcome = run(launch);
    EXPECT_EQ(outcome.out, lines(quizTranscript("RRRRRRRRRRRRR"))) << describe(outcome);
    if (row.starts) {
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(standInRecord(folder, milliseconds(20000)), kStandInNoArguments);
    } else {
        // The shell's reason, never one about the quiz's own path.
        EXPECT_EQ(outcome.err, lines(quizStartError(fileNotFoundReason())));
        EXPECT_EQ(outcome.exitCode, 1);
        // Nothing that the quiz started runs any more, so nothing can start later.
        EXPECT_EQ(standInRecord(folder, milliseconds(0)), "");
    }
}

// The follow-up's path is 259 characters long at a quiz path of 253, and 260 at 254. The quiz's
// own path fits the first buffer, its terminating zero included, up to 259 characters.
INSTANTIATE_TEST_SUITE_P(Table, QuizInstalledDeepUnderWine,
                         ::testing::Values(DeepInstall{253, true}, DeepInstall{254, false},
                                           DeepInstall{259, false}, DeepInstall{260, false},
                                           DeepInstall{261, false}, DeepInstall{600, false}),
                         [](const ::testing::TestParamInfo<DeepInstall>& row) {
                             return "WindowsPathOf" + std::to_string(row.param.length) +
                                    "Characters";
                         });

}  // namespace
}  // namespace mawtest
