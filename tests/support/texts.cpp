#include "texts.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace mawtest {

// ---- The quiz ----

const std::string_view kPause = "Press Enter to continue...";

const std::array<QuizEntry, 13> kQuiz = {{
    {"which acid is produced by the stomach to aid in digestion?",
     {"acetic acid", "sulfuric acid", "nitric acid", "hydrochloric acid"},
     4},
    {"what is the muscular movement that helps mix and process food in the stomach?",
     {"segmentation", "swallowing", "churning", "peristalsis"},
     3},
    {"what lining prevents the stomach from digesting itself?",
     {"mucus layer", "serous membrane", "joking membrane", "keratin"},
     1},
    {"what's the term for when you'r stomach growls whilst everything else is silent?",
     {"gastroacousitc manifestation", "digestive symphony", "auditory gastronomy",
      "peristaltic serenade"},
     1},
    {"what is the medical term term for the sensation of butterflies in the stomach?",
     {"gastroflutteritis", "entomogastic sensation", "abdominal lepidopterism",
      "stomach papillon syndrome"},
     2},
    {"what diet was initiated by orvantes, where followers would eat exclusively thoughts and "
     "ideas",
     {"wisdom feast", "hunger for fear", "conceptual consuming", "Dinner"},
     4},
    {"which zelda character said the famous line 'i wonder what's for dinner'?",
     {"zelda", "link", "king harkinian", "gannon"},
     3},
    {"alright i'm sick of this shit let's ask some real questions",
     {"okay", "sure", "alright", "cool"},
     2},
    {"we hate Glendor right? that fuckin mod wannabe. he should go back to quillmarsh or "
     "wherever he came from",
     {"yes", "no", "i like him", "fuck you"},
     1},
    {"mossyhank042. thoughts?", {"love him", "smells shit", "ANSWER3", "ANSWER4"}, 2},
    {"sorry that it's not text input i can't figure out how to do this. i have history homework "
     "due and don't have time for this shit",
     {"ANSWER1", "ANSWER2", "ANSWER3", "ANSWER4"},
     4},
    {"who is the coolest nintendo character", {"mario", "zelda", "pikachu", "samus"}, 2},
    {"if you didn't answer zelda i h8 you. he's the coolest he's so funny he's mr. ytp",
     {"i did", "did not. he's stuid", "ans3", "ans4"},
     1},
}};

// An index past the last entry makes at() throw std::out_of_range, here and in wrongChoice,
// questionBlock and verdict.
std::string rightChoice(std::size_t index) {
    return std::to_string(kQuiz.at(index).correct);
}

std::string wrongChoice(std::size_t index) {
    // Takes the choice after the right one, wrapping at the end: 3 gives 4, and 4 gives 4 % 4 + 1
    // = 1. The result stays within 1 to 4 and is never the right choice.
    return std::to_string(kQuiz.at(index).correct % 4 + 1);
}

// The range is half open: 0 to 2 gives "4\n3\n" with the default `after`. When `first` is not
// below `end` the result is empty.
std::string rightReplies(std::size_t first, std::size_t end, std::string_view after) {
    std::string replies;
    for (std::size_t i = first; i < end; ++i) {
        replies += rightChoice(i) + std::string(after);
    }
    return replies;
}

std::string allRightReplies() {
    return rightReplies();
}

std::string questionBlock(std::size_t index) {
    const QuizEntry& entry = kQuiz.at(index);
    std::string block = std::string(entry.text) + "\n";
    for (std::size_t i = 0; i < entry.options.size(); ++i) {
        block += std::to_string(i + 1) + ". " + std::string(entry.options[i]) + "\n";
    }
    // The prompt has no line end, so in a transcript the verdict follows it on the same line.
    return block + "Your answer (1-4): ";
}

std::string verdict(std::size_t index, bool right) {
    const QuizEntry& entry = kQuiz.at(index);
    if (right) {
        return "Correct!\n\n";
    }
    return wrongVerdictLine(std::to_string(entry.correct),
                            entry.options.at(static_cast<std::size_t>(entry.correct - 1))) +
           "\n";
}

std::string wrongVerdictLine(std::string_view number, std::string_view choice) {
    return "Incorrect. The correct answer is: " + std::string(number) + ". " + std::string(choice) +
           "\n";
}

std::string quizTranscript(std::string_view verdicts) {
    // EXPECT_EQ records a failure but lets the function go on, so the loop below also stops at the
    // end of `verdicts` and never reads past it.
    EXPECT_EQ(verdicts.size(), kQuiz.size()) << "a verdict for each question";
    std::string transcript;
    int score = 0;
    for (std::size_t i = 0; i < kQuiz.size() && i < verdicts.size(); ++i) {
        // Any letter but a capital R counts as wrong. Ten R and three W give a score of 10/13.
        const bool right = verdicts[i] == 'R';
        score += right ? 1 : 0;
        transcript += questionBlock(i) + verdict(i, right);
    }
    return transcript + scoreLine(score) + std::string(kPause);
}

std::string scoreLine(int score) {
    return scoreLineOf(std::to_string(score));
}

std::string scoreLineOf(std::string_view score) {
    return "Quiz completed. Your score: " + std::string(score) + "/" +
           std::to_string(kQuiz.size()) + "\n";
}

// ---- The follow-up ----

const std::string_view kGreetingStart = "Hello, ";
const std::string_view kQuestion = "Did you do well on the quiz? Be honest (Type 'yes' or 'no'): ";
const std::string_view kResultLine = "you fucking suck dude\n";
const std::string_view kCheckDesktop = "Check your desktop.\n";
const std::string_view kInvalidAnswer = "Invalid answer. Exiting.\n";
const std::string_view kNoUserName = "Error getting username.\n";
const std::string_view kResultNotCreated = "Error creating the quiz result file. Exiting.\n";
const std::string_view kResultNotWritten = "Error writing the quiz result file. Exiting.\n";
const std::string_view kCloseWindowPrompt = "Press Enter to close this window...";

std::string greeting(std::string_view name) {
    return std::string(kGreetingStart) + std::string(name) + "!\n";
}

std::string greetingAndQuestion(std::string_view name) {
    return greeting(name) + std::string(kQuestion);
}

std::string quizStartError(std::string_view reason) {
    return "Error starting MAWQUIZ_PART2: " + std::string(reason) + "\n";
}

std::string videoAddress() {
    // The compiler joins adjacent string literals, so MAWQUIZ_VIDEO_HOST must be defined as a
    // quoted literal.
    return "https://" MAWQUIZ_VIDEO_HOST "/neonorchard/crowdloft/videos/YAY.mp4";
}

std::string browserError() {
    return browserErrorFor(videoAddress());
}

std::string browserErrorFor(std::string_view address) {
    return "Error starting the web browser. Open the video yourself: " + std::string(address) +
           "\n";
}

// ---- The programs' bounds ----

const std::size_t kDroppedLineRest = 4096;
const std::size_t kLongestAnswer = 4096;
const std::size_t kLongestNameBytes = 256 * 3;
const std::size_t kLargestUserDirs = 64 * 1024;
const std::chrono::milliseconds kCloseWaitForSave{4500};

// ---- Every text at once ----

const std::string_view kAnyValue = "<...>";

std::vector<ShownText> shownTexts() {
    using Kind = ShownText::Kind;
    constexpr std::string_view quiz = "MAWQUIZ";
    constexpr std::string_view followUp = "MAWQUIZ_PART2";
    std::vector<ShownText> texts;
    // The lines of `text`, each with its line end, and what follows the last one, if anything.
    const auto addLines = [&texts](Kind kind, std::string_view program, std::string_view text) {
        while (!text.empty()) {
            const std::size_t end = text.find('\n');
            const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
            ShownText shown{kind, program, std::string(text.substr(0, length))};
            if (std::find_if(texts.begin(), texts.end(), [&shown](const ShownText& known) {
                    return known.text == shown.text;
                }) == texts.end()) {
                texts.push_back(std::move(shown));
            }
            text.remove_prefix(length);
        }
    };
    // The questions, their choices and the prompt behind them; the empty line after a verdict.
    for (std::size_t index = 0; index < kQuiz.size(); ++index) {
        const std::string block = questionBlock(index);
        const std::size_t prompt = block.rfind('\n') + 1;
        addLines(Kind::entry, quiz, std::string_view(block).substr(0, prompt));
        addLines(Kind::message, quiz, std::string_view(block).substr(prompt));
    }
    addLines(Kind::message, quiz, withoutLineEnd(verdict(0, true)));
    addLines(Kind::entry, quiz, "\n");
    addLines(Kind::message, quiz, wrongVerdictLine(kAnyValue, kAnyValue));
    addLines(Kind::message, quiz, scoreLineOf(kAnyValue));
    addLines(Kind::message, quiz, kPause);
    addLines(Kind::message, quiz, quizStartError(kAnyValue));
    addLines(Kind::message, followUp, kNoUserName);
    addLines(Kind::message, followUp, greeting(kAnyValue));
    addLines(Kind::message, followUp, kQuestion);
    addLines(Kind::message, followUp, browserErrorFor(kAnyValue));
    addLines(Kind::message, followUp, kResultNotCreated);
    addLines(Kind::message, followUp, kResultNotWritten);
    addLines(Kind::message, followUp, kCheckDesktop);
    addLines(Kind::message, followUp, kInvalidAnswer);
    addLines(Kind::file, followUp, kResultLine);
    addLines(Kind::message, "both", kCloseWindowPrompt);
    return texts;
}

std::string_view withoutLineEnd(std::string_view line) {
    // Takes off one "\n" at most, so "a\n\n" becomes "a\n". The result is a view into the caller's
    // text, which must outlive it.
    return line.ends_with('\n') ? line.substr(0, line.size() - 1) : line;
}

std::string repeated(std::string_view text, std::size_t times) {
    std::string result;
    for (std::size_t i = 0; i < times; ++i) {
        result += text;
    }
    return result;
}

}  // namespace mawtest
