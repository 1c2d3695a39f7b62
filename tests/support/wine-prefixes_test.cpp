// The prepared Wine prefixes, one for each account that the Windows cases run under, from which
// every case copies its own (copyWinePrefix) instead of making one with wineboot. Each is made
// by a test of its own, so that CTest makes them side by side, once for all the cases that it
// runs (the fixture windows.prefixes); when the cases are done, a last test checks that none of
// them changed a prepared prefix through what its copy shares with it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <iostream>
#include <set>
#include <sstream>
#include <tuple>

#include "files.h"
#include "prepared-prefixes.h"
#include "tables.h"
#include "target.h"
#include "wine.h"

namespace mawtest {
namespace {

// The state of a prepared prefix as it was made, beside it.
fs::path stateFile(const WinePrefix& prepared) {
    return prepared.root / "state.txt";
}

// What made a prepared prefix, beside it: Wine's launcher and this program, each by its path,
// size and time of change, so that a new Wine or new test code makes the prefix anew.
fs::path makersFile(const WinePrefix& prepared) {
    return prepared.root / "made-by.txt";
}

std::string makers() {
    std::string text;
    for (const fs::path& file :
         {fs::path(target().launcher.front()), fs::read_symlink("/proc/self/exe")}) {
        struct stat status {};
        const bool found = ::stat(file.c_str(), &status) == 0;
        text +=
            file.string() + " " +
            (found ? std::to_string(status.st_size) + " " + std::to_string(status.st_mtim.tv_sec) +
                         "." + std::to_string(status.st_mtim.tv_nsec)
                   : std::string("missing")) +
            "\n";
    }
    return text;
}

class PreparedPrefix : public ::testing::TestWithParam<WineAccount> {};

// Wine makes the account's profile folder, C:\users\<name>, under the logon name that USER
// holds, so each account has a prefix made under its own name. Its wineserver is ended once it
// is made, which writes the registry out: from then on nothing runs in it. A prefix that the
// same Wine and the same test code made, and that is still entry for entry as it was made, is
// kept: a run of one case then copies it at once.
TEST_P(PreparedPrefix, IsMadeForTheCasesToCopy) {
    // Wine's windows never go to the display of whoever runs the tests: a prefix is made with
    // none, as the cases' runs have one of their own or none (wine-environment.cpp).
    ::unsetenv("DISPLAY");
    const WinePrefix prepared{preparedPrefixes() / GetParam().name, GetParam().user};
    std::error_code ignored;
    if (fs::exists(stateFile(prepared), ignored) && fs::exists(makersFile(prepared), ignored) &&
        readFile(makersFile(prepared)) == makers() &&
        readFile(stateFile(prepared)) == prefixState(prepared)) {
        std::cout << "note: " << prepared.root.string() << " is kept as it was made\n";
        return;
    }
    fs::remove(stateFile(prepared), ignored);
    fs::remove(makersFile(prepared), ignored);
    ASSERT_EQ(makeWinePrefix(prepared), "");
    endWinePrefix(prepared);
    writeFile(stateFile(prepared), prefixState(prepared));
    writeFile(makersFile(prepared), makers());
}

INSTANTIATE_TEST_SUITE_P(Table, PreparedPrefix, ::testing::ValuesIn(preparedAccounts()), ByName());

std::set<std::string> linesOf(const std::string& text) {
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.insert(line);
    }
    return lines;
}

// What differs between two states: the entries that each has and the other has not, the first
// few of them.
std::string differences(const std::string& before, const std::string& after) {
    const std::set<std::string> was = linesOf(before);
    const std::set<std::string> now = linesOf(after);
    std::string report;
    int shown = 0;
    for (const auto& [from, to, label] :
         {std::tuple{&was, &now, "  was: "}, std::tuple{&now, &was, "  now: "}}) {
        for (const std::string& line : *from) {
            if (!to->contains(line) && shown++ < 20) {
                report += label + line + "\n";
            }
        }
    }
    return report;
}

TEST(PreparedPrefixes, AreAsTheyWereMadeAfterTheCases) {
    for (const WineAccount& account : preparedAccounts()) {
        const WinePrefix prepared{preparedPrefixes() / account.name, account.user};
        ASSERT_TRUE(fs::exists(stateFile(prepared)))
            << prepared.root << " was not prepared (windows.prefixes.Table/PreparedPrefix.*)";
        const std::string before = readFile(stateFile(prepared));
        const std::string after = prefixState(prepared);
        EXPECT_TRUE(before == after) << "the prepared prefix of " << account.name << " changed:\n"
                                     << differences(before, after);
    }
}

}  // namespace
}  // namespace mawtest
