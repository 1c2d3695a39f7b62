// The attributes of the result file on Windows, across a save: the new file that takes the
// name is hidden, a system file or kept out of the content index where the old one was, and is
// marked for archiving, as any changed file is (Wine shows the archive bit on every regular
// file). Wine sets and shows them (through the helper's SetFileAttributesW and
// GetFileAttributesW), and keeps the hidden and system attributes in the file's user.DOSATTRIB
// extended attribute: where the file system has no user.* attributes, Wine cannot keep them,
// and the cases skip.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "desktop.h"
#include "files.h"
#include "launch.h"
#include "run.h"
#include "skip.h"
#include "tables.h"
#include "target.h"
#include "texts.h"
#include "workspace.h"

namespace mawtest {
namespace {

// The attributes of Windows (winnt.h).
constexpr unsigned long kHidden = 0x2;
constexpr unsigned long kSystem = 0x4;
constexpr unsigned long kArchive = 0x20;
constexpr unsigned long kNormal = 0x80;
constexpr unsigned long kNotContentIndexed = 0x2000;

// Why the file system of `folder` cannot keep a user.* extended attribute; empty when it can.
std::string userAttributesUnavailable(const fs::path& folder) {
    const fs::path probe = folder / "user-attribute-probe";
    writeFile(probe, "");
    const int set = setxattr(probe.c_str(), "user.probe", "1", 1, 0);
    const int error = errno;
    fs::remove(probe);
    if (set == 0) {
        return "";
    }
    return "Windows attributes across a save not checked: the file system of " + folder.string() +
           " keeps no user.* extended attributes (" + std::strerror(error) +
           "), where Wine keeps a file's hidden and system attributes";
}

// A file's attributes as Wine shows them to a Windows program, after setting them to `set`
// where it is given; "" where the helper could not.
std::string attributesOf(const fs::path& file, const std::string& set = "") {
    std::vector<std::string> arguments{"Z:" + file.string()};
    if (!set.empty()) {
        arguments.push_back(set);
    }
    const Outcome outcome = askSystem("attributes", arguments);
    EXPECT_EQ(outcome.exitCode, 0) << describe(outcome);
    return outcome.exitCode == 0 ? outcome.out : "";
}

unsigned long parsed(const std::string& attributes) {
    return attributes.empty() ? 0 : std::stoul(attributes, nullptr, 16);
}

std::string hex(unsigned long attributes) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%lx", attributes);
    return text;
}

struct OldAttributes {
    const char* name;
    unsigned long attributes;  // those of the old result file, set through Wine
    // Those of them that Wine must show on the old file: hidden and system. Wine 8 keeps no
    // not-content-indexed attribute (its user.DOSATTRIB holds the other two only), so that
    // one is checked only where Wine shows it on the old file.
    unsigned long shownBefore;
};

class WindowsSave : public ::testing::TestWithParam<OldAttributes> {
protected:
    void SetUp() override {
        program = installProgram(workspace.bin(), "MAWQUIZ_PART2");
        resetTestDesktop(workspace);
        desktop = testDesktop(workspace);
        MAWTEST_REQUIRE(userAttributesUnavailable(desktop));
    }

    void TearDown() override {
        resetTestDesktop(workspace);
    }

    ScopedWorkspace scoped;
    const Workspace& workspace = scoped.workspace;
    fs::path program;
    fs::path desktop;
};

TEST_P(WindowsSave, KeepsTheOldFilesAttributesAndMarksItForArchiving) {
    const OldAttributes& row = GetParam();
    const fs::path result = desktop / "QuizResult.txt";
    writeFile(result, lines("an earlier result\n"));
    const unsigned long before = parsed(attributesOf(result, hex(row.attributes)));
    constexpr unsigned long shown = kHidden | kSystem | kNotContentIndexed;
    ASSERT_EQ(hex(before & (kHidden | kSystem)), hex(row.shownBefore))
        << "Wine did not set the old file's attributes: " << hex(before);

    const Outcome outcome = run(launchOf(workspace, program, "no\n"));
    EXPECT_EQ(outcome.out, lines(greetingAndQuestion(logonName()) + std::string(kCheckDesktop)))
        << describe(outcome);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(readFile(result), lines(kResultLine));
    EXPECT_EQ(entriesBelow(desktop), std::vector<std::string>{"QuizResult.txt"});

    const unsigned long after = parsed(attributesOf(result));
    EXPECT_EQ(hex(after & shown), hex(before & shown))
        << "attributes before the save: " << hex(before) << ", after: " << hex(after);
    EXPECT_NE(after & kArchive, 0U) << "attributes after the save: " << hex(after);
}

INSTANTIATE_TEST_SUITE_P(Table, WindowsSave,
                         ::testing::Values(OldAttributes{"Plain", kNormal, 0},
                                           OldAttributes{"Hidden", kHidden, kHidden},
                                           OldAttributes{"System", kSystem, kSystem},
                                           OldAttributes{"HiddenSystemAndNotContentIndexed",
                                                         kHidden | kSystem | kNotContentIndexed,
                                                         kHidden | kSystem}),
                         ByName());

}  // namespace
}  // namespace mawtest
