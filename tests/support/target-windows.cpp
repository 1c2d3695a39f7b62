// The Windows build: the .exe files run under Wine, in a prefix of this run's own inside the
// build tree (wine-environment.cpp copies it from the one prepared for its account), so that
// nothing outside the build tree is touched. MAWQUIZ_WINE_USER, when set, is the logon name of
// the prefix's account; else it is the tests' own account's name.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>

#include "accounts.h"
#include "desktop.h"
#include "launch.h"
#include "run.h"
#include "target.h"
#include "wine.h"

namespace mawtest {
namespace {

std::string wineUser() {
#ifdef MAWQUIZ_WINE_USER
    return MAWQUIZ_WINE_USER;
#else
    return accountName();
#endif
}

// What the cross build listed of where it put its files: "<target>=<path>" lines.
std::map<std::string, fs::path, std::less<>> readCrossBuiltFiles() {
    std::map<std::string, fs::path, std::less<>> files;
    std::ifstream list(MAWQUIZ_WINDOWS_FILES);
    for (std::string line; std::getline(list, line);) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) {
            files.emplace(line.substr(0, equals), line.substr(equals + 1));
        }
    }
    return files;
}

// The folder of this run's own prefix, below MAWQUIZ_WINE_ROOT: named after the one case that
// the run was asked for by name, as CTest asks for each, so that the cases that run side by
// side have a folder each, and a case run again replaces what it left; "several" for a run of
// more cases.
fs::path runRoot() {
    std::string name = GTEST_FLAG_GET(filter);
    if (name.empty() || name.find_first_of("*?:-") != std::string::npos) {
        name = "several";
    }
    std::replace(name.begin(), name.end(), '/', '-');
    return fs::path(MAWQUIZ_WINE_ROOT) / name;
}

}  // namespace

fs::path crossBuilt(std::string_view name) {
    static const auto files = readCrossBuiltFiles();
    const auto found = files.find(name);
    if (found == files.end()) {
        ADD_FAILURE() << MAWQUIZ_WINDOWS_FILES << " lists no " << name;
        return {};
    }
    return found->second;
}

const WinePrefix& testPrefix() {
    static const WinePrefix prefix{.root = runRoot(), .user = wineUser()};
    return prefix;
}

const Target& target() {
    static const Target windows{
        .name = "windows",
        .programDir = crossBuilt("MAWQUIZ").parent_path(),
        .standInFollowUp = crossBuilt("followup_standin"),
        .exeSuffix = ".exe",
        .launcher = {MAWQUIZ_WINE},
        .lineEnd = "\r\n",
        .underWine = true,
    };
    return windows;
}

std::string logonName() {
    return testPrefix().user;
}

Outcome askSystem(const std::string& request, const std::vector<std::string>& arguments) {
    const WinePrefix& prefix = testPrefix();
    std::vector<std::string> argv{crossBuilt("shell_reason").string(), request};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    Launch launch = wineLaunch(prefix, prefix.user, argv);
    launch.stdoutFile.clear();
    // Wine's loader assertion is no more this helper's than the programs'.
    retryWineLoaderFault(launch, prefix, {});
    return run(launch);
}

std::string fileNotFoundWords() {
    static const std::string words = [] {
        // ERROR_FILE_NOT_FOUND
        const Outcome outcome = askSystem("message", {"2"});
        if (outcome.exitCode != 0 || outcome.out.empty()) {
            ADD_FAILURE() << "Wine gave no message for ERROR_FILE_NOT_FOUND: " << describe(outcome);
        }
        return outcome.out;
    }();
    return words;
}

Launch targetLaunch(const Workspace& workspace) {
    const WinePrefix& prefix = testPrefix();
    const Launch wine = wineLaunch(prefix, prefix.user, {});
    Launch launch;
    launch.env = wine.env;
    launch.endOnTimeout = wine.endOnTimeout;
    launch.fixedAddressLayout = wine.fixedAddressLayout;
    launch.unwaitedDescendants = wineServices();
    // Wine is slow to start the first time a test runs after others.
    launch.timeout = milliseconds(60000);
    retryWineLoaderFault(launch, prefix, {workspace.cwd(), workspace.bin(), workspace.handlers()});
    return launch;
}

fs::path testDesktop(const Workspace&) {
    return testPrefix().desktop();
}

std::string testDesktopUnavailable() {
    return {};
}

}  // namespace mawtest
