#include "prepared-prefixes.h"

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

}  // namespace mawtest
