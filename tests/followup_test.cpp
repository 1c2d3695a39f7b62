// The follow-up program as a user meets it: greeting, question, one word, and then the video
// handed to the web handler, the result file on the desktop, or an error. Runs that may write
// the result file do so on a desktop of the test's own: a private mount over the account's
// home natively, the test's Wine prefix under Wine.
#include <gtest/gtest.h>

#include "harness.h"

namespace mawtest {
namespace {

class FollowUp : public ::testing::Test {
public:
    void SetUp() override {
        workspace = makeWorkspace();
        program = installProgram(workspace.bin(), "MAWQUIZ_PART2");
        name = logonName();
        ASSERT_FALSE(name.empty()) << "the tests' own account has no name";
        MAWTEST_REQUIRE(testDesktopUnavailable());
        desktop = testDesktop(workspace);
        resetTestDesktop(workspace);
    }

    void TearDown() override {
        // The prefix's desktop outlives the workspace: leave it as the next test expects it.
        resetTestDesktop(workspace);
        removeWorkspace(workspace);
    }

    Outcome answer(std::string input) {
        Launch launch = launchOf(workspace, program, std::move(input));
        useTestDesktop(workspace, launch);
        // The web handler talks on both streams; none of it may reach the user's console.
        // Natively its end is waited for, so that what it writes is seen.
        launch.readUntilClosed = !target().underWine;
        return run(launch);
    }

    fs::path resultFile() const {
        return desktop / "QuizResult.txt";
    }

    std::string prompt() const {
        return lines(greetingAndQuestion(name));
    }

    Workspace workspace;
    fs::path program;
    std::string name;
    fs::path desktop;
};

struct Reply {
    const char* name;
    std::string input;
};

// Shown in test names and messages instead of the raw bytes of the case.
void PrintTo(const Reply& reply, std::ostream* os) {
    *os << reply.name;
}

class FollowUpYes : public FollowUp, public ::testing::WithParamInterface<Reply> {};

TEST_P(FollowUpYes, HandsTheVideoToTheWebHandlerAndPrintsNothingMore) {
    const Outcome outcome = answer(GetParam().input);
    EXPECT_EQ(outcome.out, prompt()) << describe(outcome);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(waitForFile(workspace.webRecord(), milliseconds(20000)), videoRecord());
    EXPECT_FALSE(fs::exists(resultFile()));
}

INSTANTIATE_TEST_SUITE_P(Table, FollowUpYes,
                         ::testing::Values(Reply{"Yes", "yes\n"}, Reply{"WithoutLineEnd", "yes"},
                                           Reply{"AfterBlankLinesAndFollowedByMoreWords",
                                                 "\n \t\n  yes it went great\n"}),
                         ByName());

class FollowUpNo : public FollowUp, public ::testing::WithParamInterface<Reply> {};

TEST_P(FollowUpNo, WritesTheResultFileToTheDesktop) {
    const Outcome outcome = answer(GetParam().input);
    EXPECT_EQ(outcome.out, prompt() + lines("Check your desktop.\n")) << describe(outcome);
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.exitCode, 0);
    const std::string content = readFile(resultFile());
    EXPECT_EQ(content, lines(kResultLine));
    // 21 characters of text and the line end: LF here, CR LF in a Windows text file.
    EXPECT_EQ(content.size(), target().underWine ? 23U : 22U);
    EXPECT_FALSE(fs::exists(workspace.webRecord()));
}

INSTANTIATE_TEST_SUITE_P(Table, FollowUpNo,
                         ::testing::Values(Reply{"No", "no\n"}, Reply{"WithoutLineEnd", "no"},
                                           Reply{"FollowedByMoreWords", "no thanks, I was awful\n"},
                                           Reply{"AfterBlankLines", "\n\n   no\n"}),
                         ByName());

TEST_F(FollowUp, NoReplacesAnEarlierResultFile) {
    writeFile(resultFile(), "an earlier result, longer than the new one\nand a second line\n");
    const Outcome first = answer("no\n");
    EXPECT_EQ(first.exitCode, 0) << describe(first);
    EXPECT_EQ(readFile(resultFile()), lines(kResultLine));

    const Outcome second = answer("no\n");
    EXPECT_EQ(second.exitCode, 0) << describe(second);
    EXPECT_EQ(readFile(resultFile()), lines(kResultLine));
}

class FollowUpInvalid : public FollowUp, public ::testing::WithParamInterface<Reply> {};

TEST_P(FollowUpInvalid, EndsWithAnErrorAndDoesNothing) {
    const Outcome outcome = answer(GetParam().input);
    EXPECT_EQ(outcome.out, prompt()) << describe(outcome);
    EXPECT_EQ(outcome.err, lines("Invalid answer. Exiting.\n"));
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_FALSE(fs::exists(resultFile()));
    EXPECT_EQ(waitForFile(workspace.webRecord(), milliseconds(200)), "");
}

INSTANTIATE_TEST_SUITE_P(Table, FollowUpInvalid,
                         ::testing::Values(Reply{"CapitalYes", "Yes\n"},
                                           Reply{"AllCapitalYes", "YES\n"},
                                           Reply{"CapitalNo", "No\n"}, Reply{"Y", "y\n"},
                                           Reply{"N", "n\n"}, Reply{"Longer", "yess\n"},
                                           Reply{"Punctuated", "no.\n"},
                                           Reply{"OtherWord", "maybe\n"}, Reply{"EmptyInput", ""},
                                           Reply{"OnlyBlanks", "  \n\t\n"}),
                         ByName());

TEST_F(FollowUp, NoWithoutADesktopFolderReportsTheFile) {
    fs::remove_all(desktop);
    const Outcome outcome = answer("no\n");
    EXPECT_EQ(outcome.out, prompt()) << describe(outcome);
    EXPECT_EQ(outcome.err, lines("Error creating the quiz result file. Exiting.\n"));
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_FALSE(fs::exists(desktop));
}

TEST_F(FollowUp, NoOnAFullDeviceReportsTheFailedWrite) {
    fs::create_symlink("/dev/full", resultFile());
    const Outcome outcome = answer("no\n");
    EXPECT_EQ(outcome.out, prompt()) << describe(outcome);
    EXPECT_EQ(outcome.err, lines("Error writing the quiz result file. Exiting.\n"));
    EXPECT_EQ(outcome.exitCode, 1);
}

// ---- Faults of the surroundings ----

struct FollowUpFault {
    const char* name;
    void (*arrange)(const FollowUp& test, Launch& launch);
    const char* error;
    // What the desktop holds afterwards: only what the row itself put there.
    std::vector<std::string> desktopAfter;
    bool nativeOnly;  // a read-only mount needs the native sandbox
};

void PrintTo(const FollowUpFault& fault, std::ostream* os) {
    *os << fault.name;
}

class FollowUpFaults : public FollowUp, public ::testing::WithParamInterface<FollowUpFault> {};

TEST_P(FollowUpFaults, EndWithTheirErrorAndChangeNothing) {
    const FollowUpFault& fault = GetParam();
    Launch launch = launchOf(workspace, program, "no\n");
    useTestDesktop(workspace, launch);
    fault.arrange(*this, launch);
    const Outcome outcome = run(launch);
    EXPECT_EQ(outcome.out, prompt()) << describe(outcome);
    EXPECT_EQ(outcome.err, lines(fault.error));
    EXPECT_EQ(outcome.exitCode, 1);
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(desktop)) {
        left.push_back(fs::relative(entry.path(), desktop).string());
    }
    EXPECT_EQ(left, fault.desktopAfter);
}

std::vector<FollowUpFault> followUpFaults() {
    const std::vector<FollowUpFault> all = {
        {.name = "StandardInputClosed",
         .arrange = [](const FollowUp&, Launch& launch) { launch.stdinClosed = true; },
         .error = "Invalid answer. Exiting.\n",
         .desktopAfter = {},
         .nativeOnly = false},
        {.name = "DesktopReadOnly",
         .arrange =
             [](const FollowUp&, Launch& launch) {
                 launch.sandbox.readOnly.push_back(accountHome() / "Desktop");
             },
         .error = "Error creating the quiz result file. Exiting.\n",
         .desktopAfter = {},
         .nativeOnly = true},
        {.name = "ResultFileIsAFolder",
         .arrange = [](const FollowUp& test, Launch&) { fs::create_directory(test.resultFile()); },
         .error = "Error creating the quiz result file. Exiting.\n",
         .desktopAfter = {"QuizResult.txt"},
         .nativeOnly = false},
    };
    return rowsForTarget(all);
}

INSTANTIATE_TEST_SUITE_P(Table, FollowUpFaults, ::testing::ValuesIn(followUpFaults()), ByName());

}  // namespace
}  // namespace mawtest
