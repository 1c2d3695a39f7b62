// Randomized input runs: a few hundred generated inputs per program, made of what matters to
// their reads (digits, signs, decimal points, letters, blanks, tabs, line ends, bytes above 127,
// long runs of digits, input cut off anywhere), each checked against what must hold for every
// input. The seed is printed; MAWQUIZ_FUZZ_SEED replays a run, MAWQUIZ_FUZZ_RUNS sets its size
// (each a whole decimal number; anything else fails the test).
//
// Each program's inputs are run in slices, a test each, so that the slices run side by side:
// slice k of n runs the inputs from k/n of the run's size up to (k+1)/n of it, drawn from the
// generator of the run's seed, the inputs before them drawn and passed over. Together the slices
// run as many inputs as one run of them all; with MAWQUIZ_FUZZ_SEED set, the very same. Without
// it, each slice draws a seed of its own, and prints it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <optional>
#include <random>

#include "accounts.h"
#include "desktop.h"
#include "files.h"
#include "launch.h"
#include "run.h"
#include "settings.h"
#include "skip.h"
#include "standin.h"
#include "target.h"
#include "texts.h"
#include "workspace.h"

namespace mawtest {
namespace {

std::optional<std::uint64_t> fuzzSeed() {
    static const std::optional<std::uint64_t> seed =
        numberSetting("MAWQUIZ_FUZZ_SEED", std::random_device{}());
    return seed;
}

std::optional<std::size_t> fuzzRuns() {
    // Each run under Wine costs a Wine process start.
    return numberSetting("MAWQUIZ_FUZZ_RUNS", target().underWine ? 200 : 300);
}

// The input as C-style escapes, for failure messages.
std::string escaped(std::string_view input) {
    static const char* const hex = "0123456789abcdef";
    std::string text;
    for (const char byte : input) {
        const auto c = static_cast<unsigned char>(byte);
        if (c == '\n') {
            text += "\\n";
        } else if (c == '\t') {
            text += "\\t";
        } else if (c == '\\') {
            text += "\\\\";
        } else if (c < 0x20 || c >= 0x7f) {
            text += std::string("\\x") + hex[c >> 4] + hex[c & 0xf];
        } else {
            text += static_cast<char>(c);
        }
    }
    return text;
}

class Generator {
public:
    explicit Generator(std::uint64_t seed) : random(seed) {}

    std::size_t below(std::size_t limit) {
        return std::uniform_int_distribution<std::size_t>(0, limit - 1)(random);
    }

    // One piece of keyboard input of the kinds that matter to the programs' reads.
    std::string piece() {
        static const std::string_view letters = "abcxyzABCXYZeosn";
        switch (below(12)) {
            case 0:
            case 1:
            case 2:
                return std::to_string(below(6));  // mostly a plausible reply
            case 3:
                return std::to_string(below(100000));
            case 4:
                return std::string(1, "+-."[below(3)]);
            case 5:
                return std::string(1, letters[below(letters.size())]);
            case 6:
                return std::string(1 + below(3), " \t"[below(2)]);
            case 7:
            case 8:
                return "\n";
            case 9: {
                // A byte above 127.
                return std::string(1, static_cast<char>(0x80 + below(0x80)));
            }
            case 10: {
                std::string digits(1 + below(300), '9');
                for (char& digit : digits) {
                    digit = static_cast<char>('0' + below(10));
                }
                return digits;
            }
            default:
                return "\r";
        }
    }

    std::string pieces(std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
            text += piece();
        }
        return text;
    }

    // Cuts the input off anywhere, now and then.
    std::string truncated(std::string text) {
        if (!text.empty() && below(4) == 0) {
            text.resize(below(text.size() + 1));
        }
        return text;
    }

    std::string quizInput() {
        return truncated(pieces(below(60)));
    }

    std::string followUpInput() {
        static const std::array<std::string_view, 10> starts = {
            "yes", "no", "Yes", "NO", "y", "n", "yess", "noo", "", "  \n\t"};
        std::string text = std::string(starts[below(starts.size())]);
        if (below(3) == 0) {
            text = pieces(below(3)) + text;
        }
        return truncated(text + pieces(below(8)));
    }

private:
    std::mt19937_64 random;
};

// The answer the follow-up must act on: the first white-space-delimited word.
std::string firstWord(std::string_view input) {
    const std::string_view blanks = " \t\n\v\f\r";
    const std::size_t begin = input.find_first_not_of(blanks);
    if (begin == std::string_view::npos) {
        return {};
    }
    const std::size_t end = input.find_first_of(blanks, begin);
    return std::string(input.substr(begin, end == std::string_view::npos ? end : end - begin));
}

// Windows reads the console in text mode, where Ctrl-Z ends the input and CR LF becomes LF:
// under Wine those bytes would not reach the programs as typed, so they are left out there.
std::string forTarget(std::string input) {
    if (target().underWine) {
        std::erase(input, '\x1a');
        std::erase(input, '\r');
    }
    return input;
}

// The verdicts, R (right) or W, that the quiz must give for `input`, worked out by the rules of
// reading a number from standard input, question by question: white space is skipped, then an
// optional sign and the digits behind it are read, up to the first character that cannot go on;
// no digit at all is a failed read, which gives 0; a value beyond 32 bits is a failed read too,
// and gives the nearest limit; the end of the input behind the digits leaves the read whole but
// the input ended. After a failed read or the end of the input, no question reads anything.
std::string expectedVerdicts(std::string_view input) {
    const auto isBlank = [](char c) {
        return std::string_view(" \t\n\v\f\r").find(c) != std::string_view::npos;
    };
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::string verdicts;
    std::size_t at = 0;
    bool readable = true;
    for (const QuizEntry& entry : kQuiz) {
        std::int64_t value = 0;
        if (readable) {
            while (at < input.size() && isBlank(input[at])) {
                ++at;
            }
            bool negative = false;
            if (at < input.size() && (input[at] == '+' || input[at] == '-')) {
                negative = input[at] == '-';
                ++at;
            }
            const std::size_t digits = at;
            std::int64_t magnitude = 0;
            for (; at < input.size() && isDigit(input[at]); ++at) {
                magnitude = std::min<std::int64_t>(magnitude * 10 + (input[at] - '0'),
                                                   std::int64_t{1} << 40);
            }
            value = negative ? -magnitude : magnitude;
            const bool outside = value > std::numeric_limits<std::int32_t>::max() ||
                                 value < std::numeric_limits<std::int32_t>::min();
            if (at == digits) {
                value = 0;
                readable = false;
            } else if (outside) {
                value = negative ? std::numeric_limits<std::int32_t>::min()
                                 : std::numeric_limits<std::int32_t>::max();
                readable = false;
            }
            if (at >= input.size()) {
                readable = false;
            }
        }
        verdicts += value == entry.correct ? 'R' : 'W';
    }
    return verdicts;
}

// The slices of each program's inputs.
constexpr std::size_t kSlices = 8;

// The inputs of a slice: those from `begin` up to `end`, of the run's size.
struct Slice {
    std::size_t begin = 0;
    std::size_t end = 0;
};

Slice sliceOfRun(std::size_t index) {
    const std::size_t runs = *fuzzRuns();
    return {index * runs / kSlices, (index + 1) * runs / kSlices};
}

std::string sliceName(const ::testing::TestParamInfo<std::size_t>& info) {
    return "Slice" + std::to_string(info.param + 1) + "Of" + std::to_string(kSlices);
}

// The seed of this run, announced with how to replay it and what it feeds, the inputs `slice`
// of those called `inputs`.
std::uint64_t announcedSeed(std::string_view inputs, const Slice& slice) {
    const std::uint64_t seed = *fuzzSeed();
    std::cout << target().name << " build: fuzz seed " << seed
              << " (replay with MAWQUIZ_FUZZ_SEED=" << seed << "), " << inputs << " " << slice.begin
              << " to " << slice.end - 1 << " of " << *fuzzRuns() << "\n";
    return seed;
}

// Fails the test when a setting is not a whole number.
#define MAWTEST_REQUIRE_FUZZ_SETTINGS()                                                   \
    do {                                                                                  \
        ASSERT_TRUE(fuzzSeed().has_value()) << "MAWQUIZ_FUZZ_SEED is not a whole number"; \
        ASSERT_TRUE(fuzzRuns().has_value()) << "MAWQUIZ_FUZZ_RUNS is not a whole number"; \
        ASSERT_GT(*fuzzRuns(), 0U) << "MAWQUIZ_FUZZ_RUNS=0 would check nothing";          \
    } while (0)

// The slice of the test's parameter; a run too small to give it an input skips it.
#define MAWTEST_FUZZ_SLICE(slice)                                         \
    const Slice slice = sliceOfRun(GetParam());                           \
    if (slice.begin == slice.end) {                                       \
        MAWTEST_SKIP("MAWQUIZ_FUZZ_RUNS=" + std::to_string(*fuzzRuns()) + \
                     " leaves this slice no input");                      \
    }

class Fuzz : public ::testing::TestWithParam<std::size_t> {};

TEST_P(Fuzz, QuizMarksEveryGeneratedInputByTheReadingRules) {
    MAWTEST_REQUIRE(testDesktopUnavailable());
    MAWTEST_REQUIRE_FUZZ_SETTINGS();
    MAWTEST_FUZZ_SLICE(slice);
    const std::uint64_t seed = announcedSeed("quiz inputs", slice);
    Generator generate(seed);
    for (std::size_t passed = 0; passed < slice.begin; ++passed) {
        generate.quizInput();
    }
    const ScopedWorkspace scoped;
    const Workspace& workspace = scoped.workspace;
    const fs::path quiz = installProgram(workspace.bin(), "MAWQUIZ");

    for (std::size_t runIndex = slice.begin; runIndex < slice.end; ++runIndex) {
        const std::string input = forTarget(generate.quizInput());
        const Outcome outcome = run(launchOf(workspace, quiz, input));
        const std::string context = "seed " + std::to_string(seed) + ", run " +
                                    std::to_string(runIndex) + ", input \"" + escaped(input) +
                                    "\"\n" + describe(outcome);

        // Installed alone, it says at its end that it cannot start its follow-up.
        ASSERT_EQ(outcome.exitCode, 1) << context;
        ASSERT_EQ(outcome.err, lines(quizStartError(fileNotFoundWords()))) << context;
        // Every verdict as the reading rules give it, the score as their count, and nothing
        // after the pause.
        const std::string verdicts = expectedVerdicts(input);
        ASSERT_EQ(outcome.out, lines(quizTranscript(verdicts)))
            << "expected " << verdicts << "; " << context;
    }
}

// What the follow-up must have done for each kind of first word; `context` says which run.
void expectVideoHandedOver(const Workspace& workspace, const Outcome& outcome,
                           const std::string& prompt, const fs::path& resultFile,
                           const std::string& context) {
    ASSERT_EQ(outcome.exitCode, 0) << context;
    ASSERT_EQ(outcome.out, prompt) << context;
    ASSERT_EQ(outcome.err, "") << context;
    ASSERT_EQ(waitForFile(workspace.webRecord(), milliseconds(20000)), videoRecord()) << context;
    fs::remove(workspace.webRecord());
    // Nothing at all written to the desktop: no result file, no new file of a save.
    ASSERT_FALSE(fs::exists(resultFile)) << context;
    ASSERT_TRUE(fs::is_empty(resultFile.parent_path())) << context;
}

void expectResultFileWritten(const Workspace& workspace, const Outcome& outcome,
                             const std::string& prompt, const fs::path& resultFile,
                             const std::string& context) {
    ASSERT_EQ(outcome.exitCode, 0) << context;
    ASSERT_EQ(outcome.out, prompt + lines(kCheckDesktop)) << context;
    ASSERT_EQ(outcome.err, "") << context;
    ASSERT_EQ(readFile(resultFile), lines(kResultLine)) << context;
    ASSERT_FALSE(fs::exists(workspace.webRecord())) << context;
}

void expectInvalidAnswer(const Workspace& workspace, const Outcome& outcome,
                         const std::string& prompt, const fs::path& resultFile,
                         const std::string& context) {
    ASSERT_EQ(outcome.exitCode, 1) << context;
    ASSERT_EQ(outcome.out, prompt) << context;
    ASSERT_EQ(outcome.err, lines(kInvalidAnswer)) << context;
    ASSERT_FALSE(fs::exists(resultFile)) << context;
    ASSERT_FALSE(fs::exists(workspace.webRecord())) << context;
}

TEST_P(Fuzz, FollowUpActsOnTheFirstWordOfEveryGeneratedInput) {
    MAWTEST_REQUIRE(testDesktopUnavailable());
    MAWTEST_REQUIRE_FUZZ_SETTINGS();
    MAWTEST_FUZZ_SLICE(slice);
    const std::uint64_t seed = announcedSeed("follow-up inputs", slice);
    Generator generate(seed ^ 0x5eed);
    for (std::size_t passed = 0; passed < slice.begin; ++passed) {
        generate.followUpInput();
    }
    const ScopedWorkspace scoped;
    const Workspace& workspace = scoped.workspace;
    const fs::path program = installProgram(workspace.bin(), "MAWQUIZ_PART2");
    const std::string name = logonName();
    const fs::path desktop = testDesktop(workspace);
    fs::create_directories(desktop);
    const fs::path resultFile = desktop / "QuizResult.txt";
    const std::string prompt = lines(greetingAndQuestion(name));

    for (std::size_t runIndex = slice.begin; runIndex < slice.end; ++runIndex) {
        const std::string input = forTarget(generate.followUpInput());
        Launch launch = launchOf(workspace, program, input);
        // A handler that a wrong answer started has ended, and recorded, before the checks.
        launch.awaitDescendants = true;
        const Outcome outcome = run(launch);
        const std::string word = firstWord(input);
        const std::string context = "seed " + std::to_string(seed) + ", run " +
                                    std::to_string(runIndex) + ", input \"" + escaped(input) +
                                    "\"\n" + describe(outcome);

        if (word == "yes") {
            ASSERT_NO_FATAL_FAILURE(
                expectVideoHandedOver(workspace, outcome, prompt, resultFile, context));
        } else if (word == "no") {
            ASSERT_NO_FATAL_FAILURE(
                expectResultFileWritten(workspace, outcome, prompt, resultFile, context));
        } else {
            ASSERT_NO_FATAL_FAILURE(
                expectInvalidAnswer(workspace, outcome, prompt, resultFile, context));
        }
        // The result file is either absent or exactly the one line.
        if (fs::exists(resultFile)) {
            ASSERT_EQ(readFile(resultFile), lines(kResultLine)) << context;
            fs::remove(resultFile);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Slices, Fuzz, ::testing::Range<std::size_t>(0, kSlices), sliceName);

}  // namespace
}  // namespace mawtest
