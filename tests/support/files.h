// Reading and writing the files that the tests check: whole files, read without ever blocking
// on something that is not a regular file, and a bounded wait for one to appear.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace mawtest {

using std::chrono::milliseconds;

// Waits up to `within` for `file` to appear; its content, or "" if it did not.
std::string waitForFile(const std::filesystem::path& file, milliseconds within);
// The content of `file`; "" when there is none, and a note in angle brackets when it is not a
// regular file (a FIFO, a device), which is never opened.
std::string readFile(const std::filesystem::path& file);
void writeFile(const std::filesystem::path& file, std::string_view content);
// The entries below `folder`, each as its path relative to `folder`, sorted.
std::vector<std::string> entriesBelow(const std::filesystem::path& folder);

}  // namespace mawtest
