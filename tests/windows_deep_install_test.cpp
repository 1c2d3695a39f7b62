// MAWQUIZ.exe installed deep under Wine: the quiz asks Windows for its own path in a buffer of
// MAX_PATH (260) characters, which a longer path fills whole, and then in larger ones. It then
// hands the shell the follow-up's path, six characters longer than its own, which Wine's shell
// starts only while that path is shorter than MAX_PATH; from there on the quiz must say what
// the shell said, as for any start that fails, not fail on its own path. What the shell says
// there differs between Wine versions (Wine 8: the file is not found; Wine 10: the path), so the
// test asks that Wine's shell for the same path, and expects the words of its answer.
#include <gtest/gtest.h>

#include <algorithm>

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

// What the shell answers when asked to open `file`, as the quiz asks it: the cause that it gives
// for not starting it, and that cause's message, as the test's Wine says them.
struct ShellAnswer {
    unsigned long cause = 0;
    std::string words;
};

ShellAnswer shellAnswerFor(const fs::path& folder, const std::string& name) {
    std::string path = windowsPathOf(folder);
    std::replace(path.begin(), path.end(), '/', '\\');
    const Outcome outcome = askSystem("open", {path, name});
    ShellAnswer answer;
    const std::size_t lineEnd = outcome.out.find('\n');
    if (outcome.exitCode != 0 || lineEnd == std::string::npos) {
        ADD_FAILURE() << "the shell gave no cause for not opening " << name << " in " << path
                      << ": " << describe(outcome);
        return answer;
    }
    answer.cause = std::stoul(outcome.out.substr(0, lineEnd));
    answer.words = outcome.out.substr(lineEnd + 1);
    return answer;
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
        EXPECT_EQ(outcome.exitCode, 1);
        // Nothing that the quiz started runs any more, so nothing can start later.
        EXPECT_EQ(standInRecord(folder, milliseconds(0)), "");
        // The shell's reason, never one about the quiz's own path: the shell, asked for the
        // same file, finds no file or no path there (ERROR_FILE_NOT_FOUND or
        // ERROR_PATH_NOT_FOUND), and its words for it are the quiz's.
        const ShellAnswer shell = shellAnswerFor(folder, "MAWQUIZ_PART2.exe");
        EXPECT_TRUE(shell.cause == 2 || shell.cause == 3)
            << "the shell gave cause " << shell.cause << " (" << shell.words << ")";
        ASSERT_FALSE(shell.words.empty());
        EXPECT_EQ(outcome.err, lines(quizStartError(shell.words))) << describe(outcome);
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
