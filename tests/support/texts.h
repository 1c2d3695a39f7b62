// The texts that the two programs must show, written out here from what a user must see, never
// taken from the programs' own output.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace mawtest {

// ---- The quiz as its users see it ----

struct QuizEntry {
    std::string_view text;
    std::array<std::string_view, 4> options;
    int correct;
};
extern const std::array<QuizEntry, 13> kQuiz;

// The replies that get every question right, one a line.
std::string allRightReplies();
// The question, its numbered choices and the prompt of entry `index`.
std::string questionBlock(std::size_t index);
// The verdict on entry `index` and the empty line below it.
std::string verdict(std::size_t index, bool right);
// The whole quiz output up to the pause, for verdicts given as 13 letters, R (right) or W.
std::string quizTranscript(std::string_view verdicts);

// The line that the quiz ends with when it cannot start its follow-up, for the system's
// `reason` (with "\n", as lines() takes it).
std::string quizStartError(std::string_view reason);
// The system's words for a program that is not there, as the target says them: strerror(ENOENT)
// natively, Wine's message for ERROR_FILE_NOT_FOUND under Wine.
std::string_view fileNotFoundReason();

// ---- The follow-up as its users see it ----

std::string greetingAndQuestion(std::string_view name);
std::string videoAddress();
// What the stand-in web handler records when it is handed the video.
std::string videoRecord();
inline constexpr std::string_view kResultLine = "you fucking suck dude\n";
// `text` `times` times over: a logon name of a given length, say.
std::string repeated(std::string_view text, std::size_t times);

}  // namespace mawtest
