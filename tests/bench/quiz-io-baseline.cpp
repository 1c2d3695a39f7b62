// The yardsticks for the cost of a quiz run: a program that makes the same reads as the quiz
// does for the benchmark's replies and writes the same output, and nothing else: alone in its
// folder, the quiz ends with the line that says it cannot start its follow-up, which the
// yardstick writes to standard error too. By default it writes the whole output at once, after
// the reads: the least any quiz run can cost. With the
// argument "lines" it writes the output line by line between the reads, as the quiz does. The
// output, cut at the prompts, is recorded from the quiz itself when the benchmark is built
// (quiz-transcript.inc).
#include <array>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string_view>

#include "quiz-transcript.inc"

namespace {

void show(std::string_view text) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
        std::cout << text.substr(0, length);
        text.remove_prefix(length);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool lineByLine = argc > 1 && std::string_view(argv[1]) == "lines";
    // Read a byte at a time, as the quiz does so that typed-ahead input stays for the follow-up.
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    for (std::size_t i = 0; i + 1 < kTranscript.size(); ++i) {
        if (lineByLine) {
            show(kTranscript[i]);
        }
        std::int32_t reply = 0;
        std::cin >> reply;
    }
    if (lineByLine) {
        show(kTranscript.back());
    }
    std::cin.get();
    std::cin.get();
    if (!lineByLine) {
        std::cout.write(kWholeTranscript.data(),
                        static_cast<std::streamsize>(kWholeTranscript.size()));
    }
    std::cout.flush();
    std::cerr.write(kErrorLine.data(), static_cast<std::streamsize>(kErrorLine.size()));
    return 0;
}
