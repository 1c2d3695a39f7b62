// Wine prefixes of the tests' own, for the Windows build: each is a sandbox, with an account,
// its profile folders and its desktop, inside the build tree. Built into the Windows build's
// test executables only (mawquiz_wine_support, tests/legs/windows.cmake).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "run.h"

namespace mawtest {

// A Wine prefix of the tests' own, in `root`, made for the logon name `user`. Wine gives each
// run the logon name that USER holds, and names the account's profile folder
// (C:\users\<name>) after the name that USER held when the prefix was made.
struct WinePrefix {
    std::filesystem::path root;
    std::string user;
    std::filesystem::path prefix() const {
        return root / "prefix";
    }
    // HOME of the runs in the prefix.
    std::filesystem::path home() const {
        return root / "home";
    }
    // The account's profile folder, as a Unix path.
    std::filesystem::path profile() const {
        return prefix() / "drive_c" / "users" / user;
    }
    // The desktop that a new prefix gives the account.
    std::filesystem::path desktop() const {
        return profile() / "Desktop";
    }
};

// The prefix of this test program's run, in which the programs of target() run. Defined by the
// Windows build's test executables (target-windows.cpp).
const WinePrefix& testPrefix();

// An account that the Windows cases run under: its logon name, and the name that the tests'
// names and folders give it.
struct WineAccount {
    const char* name;
    std::string user;
};
// The accounts as Windows users have them: logon names inside and outside the ANSI code page.
const std::vector<WineAccount>& windowsAccounts();

// Where a user's unpacked download lies, relative to the profile folder: a folder whose name
// has spaces and characters that no ANSI code page holds all of.
std::filesystem::path downloadFolder();

// A launch of `argv` (Wine's launcher is put in front) in `prefix`, as the logon name `user`,
// with the display of the run's own when it has one, standard output on /dev/null.
Launch wineLaunch(const WinePrefix& prefix, const std::string& user, std::vector<std::string> argv);
// Makes `launch`, a Wine launch, run in `prefix` as the logon name `user`. A launch that is
// retried puts back the folders of that prefix, no longer those of the one it used before.
void useWinePrefix(Launch& launch, const WinePrefix& prefix, const std::string& user);
// Makes `prefix` anew, keeps one wineserver running for it, and gives its account real profile
// folders (an empty desktop among them) instead of Wine's links into HOME. What failed, or
// empty.
std::string makeWinePrefix(const WinePrefix& prefix);
// Makes `copy` anew from the prepared prefix `prepared`, which it leaves untouched, and keeps one
// wineserver running for it. The copy shares with the prepared prefix, by hard links, only the
// files that Wine installs and then only loads (its programs, libraries and data files); it
// copies the rest, the registry files above all, which the wineserver writes in place. What
// failed, or empty.
std::string copyWinePrefix(const WinePrefix& prepared, const WinePrefix& copy);
// Starts Wine's services in `prefix` by a run of `program` with its standard output on
// /dev/null: Wine's helper processes inherit the streams of the run that starts them, and would
// otherwise hold a test's pipes open. What failed, or empty.
std::string warmUpWine(const WinePrefix& prefix, const std::filesystem::path& program);
// The state of every file, folder and link below `prefix`, its prefix and its home, one line
// each (type, mode, size, time of the last change, a link's target), sorted: equal as long as
// nothing was written there.
std::string prefixState(const WinePrefix& prefix);
// Ends every Windows program that runs in `prefix`, and its wineserver with them; the next
// Wine launch there starts a new one.
void endWinePrefix(const WinePrefix& prefix);
// Makes the desktop of `prefix` there and empty again, as each test expects it.
void resetDesktop(const WinePrefix& prefix);

// Wine's own processes, which a run may start and which outlive it by design: a run does not
// wait for them.
const std::vector<std::string>& wineServices();
// Now and then, as a Wine process ends after the program has returned, Wine 8 on this glibc
// trips an assertion of the dynamic loader and exits with 127. That message is Wine's own: a
// run of `launch` that fails with it is made again, from the state before it, with every
// Windows process of its prefix ended and `folders` (the workspace's that the run may write)
// put back as they were, and the folders of its prefix that a run may write too.
inline constexpr std::string_view kWineLoaderFault = "Inconsistency detected by ld.so";
void retryWineLoaderFault(Launch& launch, const WinePrefix& prefix,
                          std::vector<std::filesystem::path> folders);
// The folders of `prefix` that a run may write: the account's desktop, where it is at first
// and where a redirection to OneDrive puts it.
std::vector<std::filesystem::path> writableFolders(const WinePrefix& prefix);

}  // namespace mawtest
