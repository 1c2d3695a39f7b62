#include "wine.h"

#include <algorithm>
#include <cstdlib>

#include "launch.h"
#include "target.h"

namespace mawtest {

fs::path downloadFolder() {
    return fs::path("Downloads") / "Quiz Łódź 测验";
}

Launch wineLaunch(const WinePrefix& prefix, const std::string& user,
                  std::vector<std::string> argv) {
    Launch launch;
    launch.argv = target().launcher;
    launch.argv.insert(launch.argv.end(), argv.begin(), argv.end());
    launch.cwd = prefix.root;
    launch.env = {
        "PATH=/usr/local/bin:/usr/bin:/bin",
        "WINEDEBUG=-all",
        // Wine reads and writes Unix file names, and USER, in the locale's character set.
        "LC_ALL=C.UTF-8",
    };
    if (const char* display = std::getenv("DISPLAY")) {
        launch.env.push_back(std::string("DISPLAY=") + display);
    }
    useWinePrefix(launch, prefix, user);
    // Debian's Wine 8 has no preloader to reserve the addresses that Wine needs before anything
    // else takes them, and the kernel places the launcher's heap anywhere in the gigabyte behind
    // it. About one start in two thousand, the heap covers 0x7ffe0000, the page of the shared
    // user data, and Wine exits with 1 ("failed to map the shared user data: c0000018", an error
    // that WINEDEBUG=-all hides). Without the randomization the heap begins right behind the
    // launcher, far below that page.
    launch.fixedAddressLayout = true;
    launch.stdoutFile = "/dev/null";
    launch.timeout = milliseconds(120000);
    return launch;
}

namespace {

// The folders that a retry of `launch` puts back, with those inside the prefix it used so far
// (its WINEPREFIX) replaced by those of `prefix`.
void restoreFoldersOf(Launch& launch, const WinePrefix& prefix) {
    const std::string wanted = "WINEPREFIX=";
    const auto used = std::find_if(launch.env.begin(), launch.env.end(),
                                   [&](const std::string& e) { return e.starts_with(wanted); });
    if (used == launch.env.end() || launch.restoredFolders.empty()) {
        return;
    }
    const std::string before = used->substr(wanted.size()) + "/";
    std::erase_if(launch.restoredFolders,
                  [&](const fs::path& folder) { return folder.string().starts_with(before); });
    for (const fs::path& folder : writableFolders(prefix)) {
        launch.restoredFolders.push_back(folder);
    }
}

}  // namespace

void useWinePrefix(Launch& launch, const WinePrefix& prefix, const std::string& user) {
    restoreFoldersOf(launch, prefix);
    setEnvironment(launch, "HOME", prefix.home().string());
    setEnvironment(launch, "WINEPREFIX", prefix.prefix().string());
    setEnvironment(launch, "USER", user);
    setEnvironment(launch, "LOGNAME", user);
    // A run that times out is ended with all that it started in the prefix.
    launch.endOnTimeout = {target().wineServer.string(), "-k"};
}

namespace {

Outcome wineserver(const WinePrefix& prefix, const char* option) {
    Launch launch = wineLaunch(prefix, prefix.user, {});
    launch.argv = {target().wineServer.string(), option};
    launch.endOnTimeout.clear();
    return run(launch);
}

}  // namespace

std::string makeWinePrefix(const WinePrefix& prefix) {
    std::error_code ignored;
    if (fs::exists(prefix.prefix())) {
        // A server left behind by an earlier run that did not end properly.
        wineserver(prefix, "-k");
    }
    fs::remove_all(prefix.root, ignored);
    fs::create_directories(prefix.home());
    fs::create_directories(prefix.prefix());
    const Outcome started = wineserver(prefix, "-p");
    if (started.exitCode != 0) {
        return "wineserver -p: " + describe(started);
    }
    const Outcome booted = run(wineLaunch(prefix, prefix.user, {"wineboot", "-i"}));
    if (booted.exitCode != 0) {
        return "wineboot -i: " + describe(booted);
    }
    // The profile's folders are real folders of the prefix, as on Windows, not Wine's links
    // into HOME: a path inside them stays on drive C:.
    std::vector<fs::path> links;
    for (const auto& entry : fs::directory_iterator(prefix.profile(), ignored)) {
        if (entry.is_symlink(ignored)) {
            links.push_back(entry.path());
        }
    }
    for (const fs::path& link : links) {
        fs::remove(link, ignored);
        fs::create_directory(link, ignored);
    }
    resetDesktop(prefix);
    return {};
}

void endWinePrefix(const WinePrefix& prefix) {
    wineserver(prefix, "-k");
}

void resetDesktop(const WinePrefix& prefix) {
    std::error_code ignored;
    fs::remove_all(prefix.desktop(), ignored);
    fs::create_directories(prefix.desktop(), ignored);
}

const std::vector<std::string>& wineServices() {
    static const std::vector<std::string> services = {
        "wineserver",  "services.exe", "winedevice.exe", "plugplay.exe", "explorer.exe",
        "svchost.exe", "rpcss.exe",    "conhost.exe",    "tabtip.exe",
    };
    return services;
}

void retryWineLoaderFault(Launch& launch, const WinePrefix& prefix, std::vector<fs::path> folders) {
    launch.surroundingsFault = std::string(kWineLoaderFault);
    launch.surroundingsFaultStatus = 127;
    launch.tries = 3;
    launch.restoredFolders = std::move(folders);
    for (const fs::path& folder : writableFolders(prefix)) {
        launch.restoredFolders.push_back(folder);
    }
    // A run that fails without a word is the program's failure until shown otherwise; what
    // Wine did in it is traced for the failure message.
    launch.traceOnSilentFailure = {"WINEDEBUG=+process,+loaddll,+seh"};
}

std::vector<fs::path> writableFolders(const WinePrefix& prefix) {
    return {prefix.desktop(), prefix.profile() / "OneDrive"};
}

}  // namespace mawtest
