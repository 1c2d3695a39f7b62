// The account that the tests run as, and what the programs see of it.
#pragma once

#include <filesystem>
#include <string>

namespace mawtest {

// The name and the home folder of the account that the tests run as.
std::string accountName();
std::filesystem::path accountHome();

// Why a program run under another account's user id could not reach `folder` (a folder on the
// way there that others cannot enter, as a temporary folder inside root's home); empty when it
// can.
std::string otherAccountsBarredFrom(const std::filesystem::path& folder);

}  // namespace mawtest
