#include "prepared-prefixes.h"

#include <gtest/gtest.h>

#include <set>

#include "accounts.h"

namespace mawtest {

std::vector<WineAccount> preparedAccounts() {
    std::vector<WineAccount> accounts = {{"OwnAccount", accountName()}};
    accounts.insert(accounts.end(), windowsAccounts().begin(), windowsAccounts().end());
    return accounts;
}

std::filesystem::path preparedPrefixes() {
    return MAWQUIZ_WINE_PREPARED;
}

WinePrefix preparedPrefix(const std::string& user) {
    for (const WineAccount& account : preparedAccounts()) {
        if (account.user == user) {
            return {preparedPrefixes() / account.name, user};
        }
    }
    return {{}, user};
}

namespace {

std::set<std::string, std::less<>>& suitesWithPrefixesOfTheirOwn() {
    static std::set<std::string, std::less<>> suites;
    return suites;
}

}  // namespace

bool runInPrefixesOfTheirOwn(std::initializer_list<std::string_view> suites) {
    for (const std::string_view suite : suites) {
        suitesWithPrefixesOfTheirOwn().emplace(suite);
    }
    return true;
}

bool testPrefixUsed() {
    const ::testing::UnitTest& tests = *::testing::UnitTest::GetInstance();
    for (int i = 0; i < tests.total_test_suite_count(); ++i) {
        const ::testing::TestSuite& suite = *tests.GetTestSuite(i);
        const std::string_view name = suite.name();
        // "Table/Accounts": the suite is named after the instantiation's prefix.
        if (suite.should_run() &&
            !suitesWithPrefixesOfTheirOwn().contains(name.substr(name.rfind('/') + 1))) {
            return true;
        }
    }
    return false;
}

}  // namespace mawtest
