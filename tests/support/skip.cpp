#include "skip.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace mawtest {
namespace {

namespace fs = std::filesystem;

// The name of the record's file for `test`: the name itself, each character but a letter, a digit,
// '.', '-' and '_' written as '%' and its two hexadecimal digits ("Table/Case" gives
// "Table%2FCase"), so that every test has a file of its own and the files sort as the names do.
std::string recordFileName(const std::string& test) {
    std::string name;
    for (const char c : test) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
            (byte >= '0' && byte <= '9') || c == '.' || c == '-' || c == '_') {
            name += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            name += escaped;
        }
    }
    return name;
}

}  // namespace

void writeSkipRecord(const fs::path& folder, const std::string& test, const std::string& reason) {
    std::error_code error;
    fs::create_directories(folder, error);
    const fs::path file = folder / recordFileName(test);
    std::ofstream record(file, std::ios::binary | std::ios::trunc);
    record << test << '\n' << reason << '\n';
    if (!record.flush()) {
        ADD_FAILURE() << "cannot write the record of the skip of " << test << ", " << file;
    }
}

void recordSkip(const std::string& reason) {
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    const char* prefix = std::getenv("MAWQUIZ_CTEST_PREFIX");
    std::string test = prefix == nullptr ? "" : prefix;
    if (const ::testing::TestInfo* info = unit.current_test_info()) {
        test += std::string(info->test_suite_name()) + "." + info->name();
    } else if (const ::testing::TestSuite* suite = unit.current_test_suite()) {
        test += std::string(suite->name()) + ".*";
    } else {
        test += "(outside any test)";
    }
    writeSkipRecord(MAWQUIZ_SKIP_RECORDS, test, reason);
}

}  // namespace mawtest
