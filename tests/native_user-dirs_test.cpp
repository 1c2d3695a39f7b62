// The desktop line of user-dirs.dirs, read line by line for the home "/home/u": which folder
// each line names, if any. The whole-program rows (which line wins, the file's own limits) are
// in native_desktop_test.cpp.
#include "user-dirs.h"

#include <gtest/gtest.h>

#include "tables.h"
#include "user-dirs_cases.h"

namespace mawtest {
namespace {

class UserDirsLine : public ::testing::TestWithParam<UserDirsCase> {};

TEST_P(UserDirsLine, NamesItsFolderOrNone) {
    const UserDirsCase& row = GetParam();
    EXPECT_EQ(platform::desktopInUserDirsLine(row.line, std::string(kUserDirsHome)), row.folder);
}

INSTANTIATE_TEST_SUITE_P(Table, UserDirsLine, ::testing::ValuesIn(kUserDirsCases), ByName());

// What the home is, is the caller's: the line puts it in as given.
TEST(UserDirsLineHome, TheHomeIsPutInAsGiven) {
    EXPECT_EQ(platform::desktopInUserDirsLine(R"(XDG_DESKTOP_DIR="$HOME/D")", "/h o/\"me\""),
              "/h o/\"me\"/D");
}

}  // namespace
}  // namespace mawtest
