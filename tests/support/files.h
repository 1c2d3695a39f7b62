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

// What a test plants where a program expects a file of its own.
enum class SpecialFile {
    Fifo,           // a FIFO, which blocks whoever opens it until the other end is opened
    Socket,         // a Unix socket, bound and left with no one listening
    DevZeroDevice,  // a character device with /dev/zero's numbers (needs CAP_MKNOD)
    LinkToDevZero,  // a link to /dev/zero: the stand-in for a device that anyone can plant
};
// Makes `kind` at `at`, mode 0644 where it has one. What failed, or empty.
std::string makeSpecialFile(const std::filesystem::path& at, SpecialFile kind);

}  // namespace mawtest
