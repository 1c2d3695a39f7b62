// Stands in for the follow-up program in the tests of the quiz's hand-off. Once started it
// records its arguments in "followup-record.txt" beside itself, prints one line and exits with
// 42. While a file "followup-hold" lies beside it, it waits (20 seconds at most) before
// exiting, so that a test can see whether its starter waited for it. It finds its own folder
// by whatever name that folder has.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#ifdef _WIN32
#include <windows.h>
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

}  // namespace

int main(int argc, char** argv) {
    const fs::path folder = ownFolder(argv[0]);

    const fs::path partial = folder / "followup-record.tmp";
    {
        std::ofstream record(partial, std::ios::binary | std::ios::trunc);
        record << "arguments: " << argc - 1 << "\n";
        for (int i = 1; i < argc; ++i) {
            record << "[" << argv[i] << "]\n";
        }
    }
    std::error_code error;
    fs::rename(partial, folder / "followup-record.txt", error);

    std::cout << "[follow-up stand-in started]\n" << std::flush;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (fs::exists(folder / "followup-hold", error) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 42;
}
