// The fixture whose runs of the follow-up take their account from an account database of the
// test's own (account-database.h): the follow-up's name, its user id, its home and so its
// desktop; and the accounts of that database. Native only, as the database is. A suite names
// its fixture by its subject and derives it from DesktopFixture.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "launch.h"
#include "workspace.h"

namespace mawtest {

namespace fs = std::filesystem;

// The accounts of DesktopFixture's account database.
struct TestAccount {
    const char* name;
    uid_t uid;
    const char* home;  // "{ws}" stands for the test's workspace
};
inline constexpr TestAccount kRoot{"root", 0, "/root"};
inline constexpr TestAccount kElsewhere{"quizzer", 4242, "{ws}/accounts/var/home/quizzer"};
inline constexpr TestAccount kUnnamed{"", 4243, "{ws}/accounts/unnamed"};
// The longest logon name that the follow-up takes, 768 bytes in UTF-8 (256 characters of up to
// three bytes each), and the first that it does not.
extern const std::string kLongestName;
extern const std::string kTooLongName;
extern const TestAccount kLongest;
extern const TestAccount kTooLong;
// An account whose entry is longer than the buffer that the C library first suggests for it,
// by its comment (GECOS) field.
inline constexpr TestAccount kLongEntry{"longentry", 4246, "{ws}/accounts/longentry"};

// The follow-up, run as one of the accounts above, under its user id, with the workspace's
// home mounted over the account's home. Skips where another user id or the fence cannot be
// had.
class DesktopFixture : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // The account's home as the program sees it.
    fs::path homeOf(const TestAccount& account) const;
    // A path of a case's texts as the test sees it from outside the namespace ("{ws}" for the
    // workspace, a leading "{home}" for the account's home).
    fs::path outside(const std::string& path) const;
    // A text of a case as the program sees it.
    std::string inside(const TestAccount& account, const std::string& text) const;
    // Makes a folder of the test's, owned by the account that the run uses.
    void makeFolder(const TestAccount& account, const fs::path& folder) const;
    // A launch of the follow-up as `account`, answering "no".
    Launch launchAs(const TestAccount& account) const;
    // Every result file in the workspace, as the test sees it.
    std::vector<fs::path> resultFiles() const;

    Workspace workspace;
    fs::path program;
};

}  // namespace mawtest
