// The build under test: the native programs, or the Windows executables under Wine. Each test
// executable links one leg's file, target-native.cpp or target-windows.cpp, which defines
// target() and whatever else differs between the legs: the functions below, and those that
// launch.h and desktop.h say are the leg's.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace mawtest {

namespace fs = std::filesystem;

struct Outcome;

struct Target {
    std::string name;                   // "native" or "windows"
    fs::path programDir;                // where MAWQUIZ and MAWQUIZ_PART2 were built
    fs::path standInFollowUp;           // the stand-in follow-up, built for the same platform
    std::string exeSuffix;              // "" or ".exe"
    std::vector<std::string> launcher;  // what runs a program of this build: nothing, or Wine
    std::string lineEnd;                // what "\n" becomes on the console and in text files
    bool underWine = false;
};

const Target& target();

// The logon name that the programs of the target see: the tests' own account natively, the
// prefix's account under Wine.
std::string logonName();

// The words that the target's system gives for a file that is not there: strerror(ENOENT)
// natively; under Wine, what that Wine's FormatMessage says for ERROR_FILE_NOT_FOUND, asked of
// it once in each test program (askSystem), so that no Wine version's words are assumed.
std::string fileNotFoundWords();

// `text` with each "\n" turned into the target's line end.
std::string lines(std::string_view text);

// The file of the cross build called `name` (a target: MAWQUIZ, followup_standin,
// console_helper, planted_dll, load_by_name, shell_reason), where the cross build says it put
// it. Defined by the Windows build's test executables only (target-windows.cpp).
fs::path crossBuilt(std::string_view name);

// A run of the cross build's shell_reason, `shell_reason <request> <arguments>...`, in the
// test's Wine prefix, as the programs run there: what that Wine says in its own words
// (tests/helpers/shell-reason.cpp). Defined by the Windows build's test executables only.
Outcome askSystem(const std::string& request, const std::vector<std::string>& arguments);

}  // namespace mawtest
