#include "desktop-fixture.h"

#include <unistd.h>

#include <algorithm>

#include "account-database.h"
#include "accounts.h"
#include "files.h"
#include "sandbox-probes.h"
#include "skip.h"
#include "texts.h"

namespace mawtest {

namespace {

// A comment field that makes kLongEntry's entry several times the suggested buffer.
std::string longComment() {
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    return std::string(static_cast<std::size_t>(std::max(suggested, 1024L)) * 4, 'g');
}

// `text` with every `placeholder` in it replaced by `value`.
std::string replaced(std::string text, std::string_view placeholder, const std::string& value) {
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
    return text;
}

}  // namespace

const std::string kLongestName = repeated("é", 384);
const std::string kTooLongName = kLongestName + "a";
const TestAccount kLongest{kLongestName.c_str(), 4244, "{ws}/accounts/longest"};
const TestAccount kTooLong{kTooLongName.c_str(), 4245, "{ws}/accounts/toolong"};

void DesktopFixture::SetUp() {
    MAWTEST_REQUIRE(privateHomeUnavailable());
    MAWTEST_REQUIRE(otherUserUnavailable());
    MAWTEST_REQUIRE(otherAccountsBarredFrom(fs::temp_directory_path()));
    workspace = makeWorkspace();
    program = installProgram(workspace.bin(), "MAWQUIZ_PART2");
    // Other accounts write into the test's folders.
    fs::permissions(workspace.home(), fs::perms::all);
}

void DesktopFixture::TearDown() {
    removeWorkspace(workspace);
}

fs::path DesktopFixture::homeOf(const TestAccount& account) const {
    return replaced(account.home, "{ws}", workspace.root.string());
}

fs::path DesktopFixture::outside(const std::string& path) const {
    std::string resolved = replaced(path, "{ws}", workspace.root.string());
    if (resolved.starts_with("{home}")) {
        return workspace.home().string() + resolved.substr(std::string_view("{home}").size());
    }
    return resolved;
}

std::string DesktopFixture::inside(const TestAccount& account, const std::string& text) const {
    return replaced(replaced(text, "{ws}", workspace.root.string()), "{home}",
                    homeOf(account).string());
}

void DesktopFixture::makeFolder(const TestAccount& account, const fs::path& folder) const {
    fs::create_directories(folder);
    for (fs::path at = folder; at != workspace.root && at.has_relative_path();
         at = at.parent_path()) {
        if (::geteuid() == 0) {
            [[maybe_unused]] const int changed = ::chown(at.c_str(), account.uid, account.uid);
        }
    }
}

Launch DesktopFixture::launchAs(const TestAccount& account) const {
    const fs::path home = homeOf(account);
    if (!fs::exists(home)) {
        makeFolder(account, home);
    }
    Launch launch = launchOf(workspace, program, "no\n");
    const auto entry = [this](const TestAccount& of, std::string_view comment) {
        return accountEntry(of.name, of.uid, of.uid, comment, homeOf(of));
    };
    useAccountDatabase(workspace, launch,
                       entry(kRoot, "root") + entry(kElsewhere, "Quiz Taker") +
                           entry(kUnnamed, "No Name") + entry(kLongest, "Longest") +
                           entry(kTooLong, "Too Long") + entry(kLongEntry, longComment()));
    mountWorkspaceHome(workspace, launch, home);
    launch.sandbox.uid = account.uid;
    return launch;
}

std::vector<fs::path> DesktopFixture::resultFiles() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(workspace.root)) {
        if (entry.path().filename() == "QuizResult.txt") {
            found.push_back(entry.path());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

}  // namespace mawtest
