// What the stand-in follow-up (followup-standin.cpp) does, shared with the tests that read it:
// once started, it writes its process id to kProcessFile and its arguments to kRecordFile
// beside itself (through kPartialFile, so that a reader never sees half a record), prints
// kBanner; while kHoldFile lies beside it, it waits, at most kLongestHold; then it writes
// kEndedFile and exits with kExitCode.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace standin {

inline constexpr std::string_view kRecordFile = "followup-record.txt";
inline constexpr std::string_view kPartialFile = "followup-record.tmp";
inline constexpr std::string_view kHoldFile = "followup-hold";
inline constexpr std::string_view kProcessFile = "followup-process.txt";
inline constexpr std::string_view kEndedFile = "followup-ended";
inline constexpr std::string_view kBanner = "[follow-up stand-in started]\n";
inline constexpr int kExitCode = 42;
// Longer than any run of the programs may take in the tests: a program that waited for a held
// stand-in would be stopped by its run's deadline first.
inline constexpr std::chrono::seconds kLongestHold{150};

// The record of a start with `arguments`: their count, then each in brackets, one a line. The
// stand-in web handler of the tests writes the same.
inline std::string recordOf(const std::vector<std::string>& arguments) {
    std::string record = "arguments: " + std::to_string(arguments.size()) + "\n";
    for (const std::string& argument : arguments) {
        record += "[" + argument + "]\n";
    }
    return record;
}

}  // namespace standin
