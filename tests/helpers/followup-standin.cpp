// Stands in for the follow-up program in the tests of the quiz's hand-off; what it does is
// described in standin-protocol.h. It finds its own folder by whatever name that folder has.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "standin-protocol.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

fs::path ownFolder(const char* argv0) {
#ifdef _WIN32
    // argv holds ANSI code page text, which cannot name every folder; the wide path can.
    (void)argv0;
    wchar_t path[32768];
    const DWORD length = GetModuleFileNameW(nullptr, path, 32768);
    return fs::path(std::wstring(path, length)).parent_path();
#else
    return fs::path(argv0).parent_path();
#endif
}

unsigned long ownProcessId() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<unsigned long>(getpid());
#endif
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path folder = ownFolder(argv[0]);

    std::ofstream(folder / standin::kProcessFile, std::ios::trunc) << ownProcessId() << "\n";
    const fs::path partial = folder / standin::kPartialFile;
    {
        std::ofstream record(partial, std::ios::binary | std::ios::trunc);
        record << standin::recordOf(std::vector<std::string>(argv + 1, argv + argc));
    }
    std::error_code error;
    fs::rename(partial, folder / standin::kRecordFile, error);

    std::cout << standin::kBanner << std::flush;

    const auto deadline = std::chrono::steady_clock::now() + standin::kLongestHold;
    while (fs::exists(folder / standin::kHoldFile, error) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Whole or not at all, as the record: a reader never finds it empty.
    const fs::path ended = folder / standin::kEndedFile;
    fs::path partialEnd = ended;
    partialEnd += ".partial";
    std::ofstream(partialEnd, std::ios::trunc) << "\n";
    fs::rename(partialEnd, ended, error);
    return standin::kExitCode;
}
