// The prefixes prepared for the Windows cases to copy, one for each account that the cases run
// under, made by the tests windows.prefixes.* (wine-prefixes_test.cpp) in a folder of the build
// tree (MAWQUIZ_WINE_PREPARED). Built into the Windows build's test executables only.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "wine.h"

namespace mawtest {

// The accounts that have a prefix prepared for them: the tests' own (OwnAccount) and the
// Windows users' accounts (windowsAccounts()).
std::vector<WineAccount> preparedAccounts();
// The folder that holds the prepared prefixes, one below it for each of preparedAccounts(),
// named after it.
std::filesystem::path preparedPrefixes();
// The prefix prepared for the logon name `user`, with an empty root when none of
// preparedAccounts() has that name.
WinePrefix preparedPrefix(const std::string& user);

// Says that the cases of the test suites `suites` (named as in their TEST_P, without an
// instantiation's prefix) run only in prefixes that they copy for themselves, never in
// testPrefix(): a run of such cases alone then copies and starts no testPrefix(). True.
bool runInPrefixesOfTheirOwn(std::initializer_list<std::string_view> suites);
// Whether a case that this run of the test program makes may run in testPrefix(): whether
// it makes a case of a suite that runInPrefixesOfTheirOwn() did not name.
bool testPrefixUsed();

}  // namespace mawtest
