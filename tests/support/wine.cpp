#include "wine.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <utility>

namespace mawtest {

namespace fs = std::filesystem;

const std::vector<WineAccount>& windowsAccounts() {
    static const std::vector<WineAccount> accounts = {
        {"InsideTheCodePage", "José"},
        {"OutsideTheCodePage", "Łukasz"},
        {"Chinese", "王伟"},
    };
    return accounts;
}

fs::path downloadFolder() {
    return fs::path("Downloads") / "Quiz Łódź 测验";
}

Launch wineLaunch(const WinePrefix& prefix, const std::string& user,
                  std::vector<std::string> argv) {
    Launch launch;
    launch.argv = {MAWQUIZ_WINE};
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
    if (used == launch.env.end() || launch.retry.restoredFolders.empty()) {
        return;
    }
    const std::string before = used->substr(wanted.size()) + "/";
    std::erase_if(launch.retry.restoredFolders,
                  [&](const fs::path& folder) { return folder.string().starts_with(before); });
    for (const fs::path& folder : writableFolders(prefix)) {
        launch.retry.restoredFolders.push_back(folder);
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
    launch.endOnTimeout = {MAWQUIZ_WINESERVER, "-k"};
}

namespace {

// The server of a prefix stays while the case runs, between its runs too, and ends five minutes
// after the last Windows program of the prefix has ended: a case that was interrupted before it
// could end its server (a test run stopped with Ctrl+C) leaves none running for long.
constexpr const char* kPersistentServer = "-p300";

Outcome wineserver(const WinePrefix& prefix, const char* option) {
    Launch launch = wineLaunch(prefix, prefix.user, {});
    launch.argv = {MAWQUIZ_WINESERVER, option};
    launch.endOnTimeout.clear();
    return run(launch);
}

}  // namespace

namespace {

// The files of a prepared prefix that its copies share with it: the programs, libraries and data
// files that Wine installs into a new prefix and afterwards only loads, nine tenths of its size.
bool sharedWithCopies(const fs::path& file) {
    static const std::set<std::string, std::less<>> kinds = {
        ".acm", ".ax",       ".com", ".cpl", ".dll", ".drv", ".ds",
        ".exe", ".msstyles", ".nls", ".ocx", ".sys", ".tlb",
    };
    std::string kind = file.extension().string();
    std::transform(kind.begin(), kind.end(), kind.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return kinds.contains(kind);
}

// Copies the folder `from` of the prefix `prepared` to `to` in the prefix `copy`, as
// copyWinePrefix says. A link that leads into the prepared prefix's folder leads into the copy's.
std::string copyFolder(const fs::path& from, const fs::path& to, const WinePrefix& prepared,
                       const WinePrefix& copy) {
    std::error_code error;
    fs::create_directories(to, error);
    if (error) {
        return "making " + to.string() + ": " + error.message();
    }
    auto it = fs::recursive_directory_iterator(from, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::path& path = it->path();
        const fs::path into = to / path.lexically_relative(from);
        const fs::file_type type = it->symlink_status(error).type();
        if (error) {
            break;
        }
        if (type == fs::file_type::symlink) {
            fs::path leadsTo = fs::read_symlink(path, error);
            const fs::path inside = leadsTo.lexically_relative(prepared.root);
            if (leadsTo.is_absolute() && !inside.empty() && *inside.begin() != "..") {
                leadsTo = copy.root / inside;
            }
            if (!error) {
                fs::create_symlink(leadsTo, into, error);
            }
        } else if (type == fs::file_type::directory) {
            fs::create_directory(into, error);
        } else if (type == fs::file_type::regular && sharedWithCopies(path)) {
            fs::create_hard_link(path, into, error);
        } else if (type == fs::file_type::regular) {
            fs::copy_file(path, into, error);
        } else {
            return "copying " + path.string() + ": neither a file, a folder nor a link";
        }
        if (error) {
            return "copying " + path.string() + " to " + into.string() + ": " + error.message();
        }
    }
    return error ? "reading " + from.string() + ": " + error.message() : "";
}

}  // namespace

std::string copyWinePrefix(const WinePrefix& prepared, const WinePrefix& copy) {
    std::error_code ignored;
    if (prepared.root.empty()) {
        return "no prefix is prepared for the logon name " + copy.user;
    }
    if (!fs::is_directory(prepared.prefix(), ignored)) {
        return "no prefix is prepared in " + prepared.root.string() +
               " (the tests windows.prefixes.* prepare them)";
    }
    if (fs::exists(copy.prefix(), ignored)) {
        // A server left behind by an earlier run that did not end properly.
        wineserver(copy, "-k");
    }
    fs::remove_all(copy.root, ignored);
    for (const auto& [from, to] :
         {std::pair{prepared.prefix(), copy.prefix()}, std::pair{prepared.home(), copy.home()}}) {
        const std::string failed = copyFolder(from, to, prepared, copy);
        if (!failed.empty()) {
            return failed;
        }
    }
    const Outcome started = wineserver(copy, kPersistentServer);
    if (started.exitCode != 0) {
        return "wineserver -p: " + describe(started);
    }
    return {};
}

std::string warmUpWine(const WinePrefix& prefix, const fs::path& program) {
    const Outcome warm = run(wineLaunch(prefix, prefix.user, {program.string()}));
    if (warm.timedOut || !warm.setupError.empty()) {
        return "the first run in " + prefix.prefix().string() + ": " + describe(warm);
    }
    return {};
}

std::string prefixState(const WinePrefix& prefix) {
    std::vector<std::string> lines;
    for (const fs::path& top : {prefix.prefix(), prefix.home()}) {
        std::error_code error;
        auto it = fs::recursive_directory_iterator(top, error);
        for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            struct stat status {};
            std::string line = it->path().lexically_relative(prefix.root).string();
            if (::lstat(it->path().c_str(), &status) != 0) {
                lines.push_back(line + " gone");
                continue;
            }
            char mode[16];
            std::snprintf(mode, sizeof mode, "%06o", static_cast<unsigned>(status.st_mode));
            line += std::string(" ") + mode + " " + std::to_string(status.st_size) + " " +
                    std::to_string(status.st_mtim.tv_sec) + "." +
                    std::to_string(status.st_mtim.tv_nsec);
            if (S_ISLNK(status.st_mode)) {
                std::error_code unreadable;
                line += " -> " + fs::read_symlink(it->path(), unreadable).string();
            }
            lines.push_back(line);
        }
        if (error) {
            lines.push_back(top.lexically_relative(prefix.root).string() +
                            " unreadable: " + error.message());
        }
    }
    std::sort(lines.begin(), lines.end());
    std::string state;
    for (const std::string& line : lines) {
        state += line + "\n";
    }
    return state;
}

std::string makeWinePrefix(const WinePrefix& prefix) {
    std::error_code ignored;
    if (fs::exists(prefix.prefix())) {
        // A server left behind by an earlier run that did not end properly.
        wineserver(prefix, "-k");
    }
    fs::remove_all(prefix.root, ignored);
    fs::create_directories(prefix.home());
    fs::create_directories(prefix.prefix());
    const Outcome started = wineserver(prefix, kPersistentServer);
    if (started.exitCode != 0) {
        return "wineserver -p: " + describe(started);
    }
    const Outcome booted = run(wineLaunch(prefix, prefix.user, {"wineboot", "-i"}));
    if (booted.exitCode != 0) {
        return "wineboot -i: " + describe(booted);
    }
    // X11 alone, on the display of the run's own where it has one. Where no X display can be
    // had, Wine 10 tries its Wayland driver too, and libwayland-client writes "error:
    // XDG_RUNTIME_DIR is invalid or not set in the environment." into the run's standard error.
    const Outcome graphics = run(wineLaunch(
        prefix, prefix.user,
        {"reg", "add", R"(HKCU\Software\Wine\Drivers)", "/v", "Graphics", "/d", "x11", "/f"}));
    if (graphics.exitCode != 0) {
        return "reg add HKCU\\Software\\Wine\\Drivers /v Graphics /d x11: " + describe(graphics);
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
    launch.retry.fault = std::string(kWineLoaderFault);
    launch.retry.faultStatus = 127;
    launch.retry.tries = 3;
    launch.retry.restoredFolders = std::move(folders);
    for (const fs::path& folder : writableFolders(prefix)) {
        launch.retry.restoredFolders.push_back(folder);
    }
    // A run that fails without a word is the program's failure until shown otherwise; what
    // Wine did in it is traced for the failure message.
    launch.retry.traceOnSilentFailure = {"WINEDEBUG=+process,+loaddll,+seh"};
}

std::vector<fs::path> writableFolders(const WinePrefix& prefix) {
    return {prefix.desktop(), prefix.profile() / "OneDrive"};
}

}  // namespace mawtest
