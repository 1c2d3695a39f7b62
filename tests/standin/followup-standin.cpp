// Stands in for the follow-up program in the tests of the quiz's hand-off. Once started it
// records its arguments in "followup-record.txt" beside itself, prints one line and exits with
// 42. While a file "followup-hold" lies beside it, it waits (20 seconds at most) before
// exiting, so that a test can see whether its starter waited for it.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(argv[0]).parent_path();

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
