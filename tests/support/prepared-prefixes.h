// The prefixes prepared for the Windows cases to copy, one for each account that the cases run
// under, made by the tests windows.prefixes.* (wine-prefixes_test.cpp) in a folder of the build
// tree (MAWQUIZ_WINE_PREPARED). Built into the Windows build's test executables only.
#pragma once

#include <filesystem>
#include <string>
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

}  // namespace mawtest
