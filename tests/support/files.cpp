#include "files.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

namespace mawtest {

namespace fs = std::filesystem;

std::string waitForFile(const fs::path& file, milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        std::error_code error;
        if (fs::exists(file, error)) {
            return readFile(file);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return {};
        }
        std::this_thread::sleep_for(milliseconds(20));
    }
}

std::string readFile(const fs::path& file) {
    // Reading a FIFO or a device could block or never end: only a regular file is read.
    std::error_code error;
    if (fs::exists(file, error) && !fs::is_regular_file(file, error)) {
        return "<not a regular file: " + file.string() + ">";
    }
    std::ifstream in(file, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void writeFile(const fs::path& file, std::string_view content) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
}

std::vector<std::string> entriesBelow(const fs::path& folder) {
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        entries.push_back(fs::relative(entry.path(), folder).string());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

}  // namespace mawtest
