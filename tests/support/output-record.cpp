#include "output-record.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace mawtest {
namespace {

namespace fs = std::filesystem;

std::string_view baseName(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Whether `argv` runs MAWQUIZ or MAWQUIZ_PART2: as its first argument, or behind the programs
// that run it (Wine, strace up to its "--", valgrind and its options). A program that is only
// handed one of them, such as the console helper, does not.
bool runsAProgram(const std::vector<std::string>& argv) {
    std::size_t at = 0;
    while (at < argv.size()) {
        const std::string_view name = baseName(argv[at]);
        if (name == "strace") {
            const auto end =
                std::find(argv.begin() + static_cast<std::ptrdiff_t>(at), argv.end(), "--");
            at = static_cast<std::size_t>(end - argv.begin()) + 1;
        } else if (name == "valgrind") {
            ++at;
            while (at < argv.size() && argv[at].starts_with('-')) {
                ++at;
            }
        } else if (name.starts_with("wine")) {
            ++at;
        } else {
            return name == "MAWQUIZ" || name == "MAWQUIZ_PART2" || name == "MAWQUIZ.exe" ||
                   name == "MAWQUIZ_PART2.exe";
        }
    }
    return false;
}

// Whether only the program (and what it starts) writes to the run's standard error.
bool errorIsTheProgramsOwn(const std::vector<std::string>& argv,
                           const std::vector<std::string>& env) {
    if (!argv.empty() && baseName(argv.front()) == "valgrind") {
        return false;
    }
    for (const std::string& entry : env) {
        if (entry.starts_with("WINEDEBUG=") && entry != "WINEDEBUG=-all") {
            return false;
        }
    }
    return true;
}

// Whether `line` is a sanitizer's own (a sanitized build's programs write its warnings and
// reports to their standard error, each line beginning "==<pid>==").
bool isSanitizers([[maybe_unused]] std::string_view line) {
#ifdef MAWQUIZ_SANITIZED
    if (line.starts_with("==")) {
        const std::size_t digits = line.find_first_not_of("0123456789", 2);
        return digits != 2 && digits != std::string_view::npos &&
               line.substr(digits).starts_with("==");
    }
#endif
    return false;
}

// One record line a printed line: the test, the stream, "line" for a line that ends or "tail"
// for what follows the last line end, and the text, each but the last followed by a tab. A
// carriage return before the line end (Wine's console) is dropped.
void append(std::ofstream& record, const std::string& test, std::string_view stream,
            std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (stream != "stderr" || !isSanitizers(line)) {
            record << test << '\t' << stream << '\t'
                   << (end == std::string_view::npos ? "tail" : "line") << '\t' << line << '\n';
        }
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
}

}  // namespace

void recordOutput(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  std::string_view out, std::string_view err) {
    if (!runsAProgram(argv)) {
        return;
    }
    const fs::path folder = MAWQUIZ_OUTPUT_RECORDS;
    std::error_code error;
    fs::create_directories(folder, error);
    const fs::path file = folder / (std::to_string(getpid()) + ".txt");
    std::ofstream record(file, std::ios::app | std::ios::binary);
    if (!record) {
        ADD_FAILURE() << "cannot append to the record of printed lines, " << file;
        return;
    }
    // Only a test's runs: the test program's own set-up runs a program only to start Wine up,
    // and checks nothing of what it prints.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (test == nullptr) {
        return;
    }
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    append(record, name, "stdout", out);
    if (errorIsTheProgramsOwn(argv, env)) {
        append(record, name, "stderr", err);
    }
    if (!record.flush()) {
        ADD_FAILURE() << "cannot write the record of printed lines, " << file;
    }
}

}  // namespace mawtest
