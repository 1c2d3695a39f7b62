/*
 * Gives the tests bounded waits, whole-file reads and writes, sorted folder listings and planted
 * special files. waitForFile polls and hands over to readFile, which looks at a file's type before
 * it opens it. Failures to plant a file come back as text, with an empty string for success.
 */
#include "files.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace mawtest {

namespace fs = std::filesystem;

// Looks before it checks the deadline, so even a wait of zero looks once. An empty file and one
// that never came both give "".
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
    // The type is judged through links, so a link to /dev/zero is refused as the device itself
    // would be. A missing file passes on to the stream, which fails to open and yields "".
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
    // Directory iteration has no set order; sorting lets a test compare the list with a fixed one.
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::string makeSpecialFile(const fs::path& at, SpecialFile kind) {
    const auto failed = [&at](const char* what) {
        return std::string(what) + " " + at.string() + ": " + std::strerror(errno);
    };
    switch (kind) {
        case SpecialFile::Fifo:
            return ::mkfifo(at.c_str(), 0644) == 0 ? "" : failed("mkfifo");
        case SpecialFile::Socket: {
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // The path needs a byte for its terminating null, so one that exactly fills sun_path
            // is refused too.
            if (at.native().size() >= sizeof address.sun_path) {
                return "a socket's path holds at most " +
                       std::to_string(sizeof address.sun_path - 1) + " bytes: " + at.string();
            }
            // The null is not copied: the structure was zeroed and the check above left room for
            // it.
            std::memcpy(address.sun_path, at.c_str(), at.native().size());
            const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (socket < 0) {
                return failed("socket for");
            }
            const bool bound =
                ::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
            // The text is built before close, which could overwrite errno. Closing leaves the
            // socket's file in place.
            const std::string error = bound ? "" : failed("bind");
            ::close(socket);
            // The umask decides the mode that bind gives the file, so 0644 is set explicitly.
            if (bound && ::chmod(at.c_str(), 0644) != 0) {
                return failed("chmod");
            }
            return error;
        }
        case SpecialFile::DevZeroDevice:
            return ::mknod(at.c_str(), S_IFCHR | 0644, ::makedev(1, 5)) == 0 ? "" : failed("mknod");
        case SpecialFile::LinkToDevZero: {
            std::error_code error;
            fs::create_symlink("/dev/zero", at, error);
            return error ? "symlink " + at.string() + ": " + error.message() : "";
        }
    }
    // Reached only by a value outside the enumeration, as each case above returns.
    return "no such kind of special file";
}

}  // namespace mawtest
