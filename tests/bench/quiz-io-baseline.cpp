// The yardstick for the cost of a quiz run: a program that makes the same reads and writes as
// the quiz does for the benchmark's replies, line by line, and nothing else. Its output, cut at
// the prompts, is recorded from the quiz itself when the benchmark is built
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

int main() {
    // Read a byte at a time, as the quiz does so that typed-ahead input stays for the follow-up.
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    for (std::size_t i = 0; i + 1 < kTranscript.size(); ++i) {
        show(kTranscript[i]);
        std::int32_t reply = 0;
        std::cin >> reply;
    }
    show(kTranscript.back());
    std::cin.get();
    std::cin.get();
    std::cout.flush();
    return 0;
}
