// The record of skips, from both of its writers to the summary that lists them: a GoogleTest
// case's skip (skip.h) and a part of the tests' (checks/skip.cmake, mawquiz_skip), their reasons
// as they were given, and CI's rule that nothing may be skipped, for both.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "run.h"
#include "skip.h"
#include "workspace.h"

namespace mawtest {
namespace {

namespace fs = std::filesystem;

// One of the check scripts run by CMake, as CTest runs it, with `ci` as the value of CI (unset
// when nothing).
Outcome cmakeScript(const Workspace& workspace, const std::string& script,
                    const std::vector<std::string>& definitions, std::optional<std::string> ci) {
    Launch launch;
    launch.argv = {MAWQUIZ_CMAKE_COMMAND};
    launch.argv.insert(launch.argv.end(), definitions.begin(), definitions.end());
    launch.argv.insert(launch.argv.end(), {"-P", std::string(MAWQUIZ_CHECKS) + "/" + script});
    launch.env = {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8"};
    if (ci) {
        launch.env.push_back("CI=" + *ci);
    }
    launch.cwd = workspace.root;
    launch.timeout = milliseconds(30000);
    return run(launch);
}

Outcome summary(const Workspace& workspace, const fs::path& records) {
    return cmakeScript(workspace, "skip-summary.cmake", {"-DRECORDS=" + records.string()}, {});
}

// Reasons with what a CMake list or a regular expression would take apart, or a CMake string
// would read as a reference, and a reason of two lines.
const std::string caseReason = "no namespace; [the probe] said \\ ${HOME}\nand no more";
const std::string partReason = "not found: tool;other [x] \\ $ENV{PATH}";

TEST(SkipRecords, TheSummaryListsEachSkipOfBothKindsWithItsReasonAsGiven) {
    const ScopedWorkspace scoped;
    const fs::path records = scoped.workspace.root / "skip-records";
    writeSkipRecord(records, "native.Table/Case.Name/Łukasz", caseReason);
    const Outcome part =
        cmakeScript(scoped.workspace, "skip.cmake",
                    {"-DREASON=" + partReason, "-DSKIPPED_TEST=windows.tool.unavailable",
                     "-DSKIP_RECORDS=" + records.string()},
                    {});
    ASSERT_EQ(part.exitCode, 0) << describe(part);
    EXPECT_NE(part.err.find("skipped: " + partReason), std::string::npos) << part.err;

    const Outcome listed = summary(scoped.workspace, records);
    ASSERT_EQ(listed.exitCode, 0) << describe(listed);
    EXPECT_NE(listed.err.find("Skipped tests: 2,"), std::string::npos) << listed.err;
    EXPECT_NE(listed.err.find("\n  native.Table/Case.Name/Łukasz\n"
                              "    no namespace; [the probe] said \\ ${HOME}\n"
                              "    and no more\n"
                              "  windows.tool.unavailable\n"
                              "    not found: tool;other [x] \\ $ENV{PATH}\n"),
              std::string::npos)
        << listed.err;
}

TEST(SkipRecords, WhereCIIsTrueEitherKindFailsAndNothingIsRecorded) {
    const ScopedWorkspace scoped;
    const fs::path records = scoped.workspace.root / "skip-records";
    fs::create_directories(records);
    const Outcome part =
        cmakeScript(scoped.workspace, "skip.cmake",
                    {"-DREASON=" + partReason, "-DSKIPPED_TEST=windows.tool.unavailable",
                     "-DSKIP_RECORDS=" + records.string()},
                    "true");
    EXPECT_NE(part.exitCode, 0) << describe(part);
    // (CMake wraps an error's lines.)
    EXPECT_NE(part.err.find("allows no skip: not found: tool;other"), std::string::npos)
        << part.err;

    // The case's skip, made under CI=true: a failure, which this test expects.
    const char* ci = std::getenv("CI");
    const std::optional<std::string> saved = ci == nullptr ? std::nullopt : std::optional(ci);
    ::setenv("CI", "true", 1);
    EXPECT_FATAL_FAILURE(MAWTEST_SKIP_OR_FAIL("no namespace here"), "CI allows no skip");
    if (saved) {
        ::setenv("CI", saved->c_str(), 1);
    } else {
        ::unsetenv("CI");
    }

    EXPECT_TRUE(fs::is_empty(records));
    const Outcome listed = summary(scoped.workspace, records);
    ASSERT_EQ(listed.exitCode, 0) << describe(listed);
    EXPECT_EQ(listed.err, "No test was skipped.\n");
}

// The record that a case's skip writes, as CTest runs the case: in the build's record of skips,
// under the case's name in CTest. Written here without a skip, and taken away again, so that
// the summary of the run lists no skip of this test.
TEST(SkipRecords, ACasesSkipIsRecordedInTheBuildUnderItsNameInCTest) {
    const std::string name = "native.SkipRecords.ACasesSkipIsRecordedInTheBuildUnderItsNameInCTest";
    const fs::path record = fs::path(MAWQUIZ_SKIP_RECORDS) / name;
    const std::string reason = "no skip: written by " + name + " alone, which failed";
    recordSkip(reason);
    std::ifstream file(record, std::ios::binary);
    const std::string written{std::istreambuf_iterator<char>(file), {}};
    file.close();
    std::error_code ignored;
    fs::remove(record, ignored);
    EXPECT_EQ(written, name + "\n" + reason + "\n")
        << record << " (CTest gives the case its prefix, MAWQUIZ_CTEST_PREFIX)";
}

}  // namespace
}  // namespace mawtest
