// The build under test: the native programs, or the Windows executables under Wine. Each test
// executable defines target() once, in target-native.cpp or target-windows.cpp.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "wine.h"

namespace mawtest {

namespace fs = std::filesystem;

struct Target {
    std::string name;                   // "native" or "windows"
    fs::path programDir;                // where MAWQUIZ and MAWQUIZ_PART2 were built
    fs::path standInFollowUp;           // the stand-in follow-up, built for the same platform
    std::string exeSuffix;              // "" or ".exe"
    std::vector<std::string> launcher;  // what runs a program of this build: nothing, or Wine
    std::string lineEnd;                // what "\n" becomes on the console and in text files
    bool underWine = false;
    WinePrefix wine;      // the prefix made for this run (Wine only)
    fs::path wineServer;  // Wine's wineserver (Wine only)
};

const Target& target();

// `text` with each "\n" turned into the target's line end.
std::string lines(std::string_view text);

// The rows of a table of cases that apply to the target: all but those marked nativeOnly when
// the target runs under Wine.
template <typename Row>
std::vector<Row> rowsForTarget(const std::vector<Row>& all) {
    std::vector<Row> rows;
    for (const Row& row : all) {
        if (!row.nativeOnly || !target().underWine) {
            rows.push_back(row);
        }
    }
    return rows;
}

// Names the cases of a table test after their `name` field.
struct ByName {
    template <typename Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
        return info.param.name;
    }
};

// The name and the home folder of the account that the tests run as.
std::string accountName();
fs::path accountHome();
// The logon name that the programs of the target see: the tests' own account natively, the
// prefix's account under Wine.
std::string logonName();

}  // namespace mawtest
