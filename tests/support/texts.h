// The texts that the two programs must show, written out here from what a user must see, never
// taken from the programs' own output.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace mawtest {

// Every line that either program shows stands here once, so that a changed message is changed
// in one place among the tests. Checks that a message does not appear name it from here too.

// ---- The quiz as its users see it ----

struct QuizEntry {
    std::string_view text;
    std::array<std::string_view, 4> options;
    int correct;
};
extern const std::array<QuizEntry, 13> kQuiz;

// The answer key: the right choice of entry `index` as a reply ("4" for the first).
std::string rightChoice(std::size_t index);
// A choice of entry `index` that is within 1 to 4 and wrong.
std::string wrongChoice(std::size_t index);
// The right choices of the entries from `first` up to `end`, each followed by `after`.
std::string rightReplies(std::size_t first = 0, std::size_t end = kQuiz.size(),
                         std::string_view after = "\n");
// The replies that get every question right, one a line.
std::string allRightReplies();
// The question, its numbered choices and the prompt of entry `index`.
std::string questionBlock(std::size_t index);
// The verdict on entry `index` and the empty line below it.
std::string verdict(std::size_t index, bool right);
// The line with the score, out of 13.
std::string scoreLine(int score);
// The pause after the score, which waits for Enter before the follow-up starts.
inline constexpr std::string_view kPause = "Press Enter to continue...";
// The whole quiz output up to the pause, for verdicts given as 13 letters, R (right) or W.
std::string quizTranscript(std::string_view verdicts);

// The line that the quiz ends with when it cannot start its follow-up, for the system's
// `reason` (with "\n", as lines() takes it).
std::string quizStartError(std::string_view reason);
// The system's words for a program that is not there, as the target's own system gives them
// (fileNotFoundWords(), target.h): strerror(ENOENT) natively, and under Wine that Wine's own
// message for ERROR_FILE_NOT_FOUND, whatever its words.
std::string fileNotFoundReason();

// ---- The follow-up as its users see it ----

// The greeting's line, for the name as it must be shown.
std::string greeting(std::string_view name);
// What the greeting starts with, whatever the name.
inline constexpr std::string_view kGreetingStart = "Hello, ";
// The question after the greeting, which waits on the same line.
inline constexpr std::string_view kQuestion =
    "Did you do well on the quiz? Be honest (Type 'yes' or 'no'): ";
std::string greetingAndQuestion(std::string_view name);
std::string videoAddress();
// What the stand-in web handler records when it is handed the video.
std::string videoRecord();
// The line that "no" writes into the result file.
inline constexpr std::string_view kResultLine = "you fucking suck dude\n";

// The follow-up's last lines (with "\n", as lines() takes them): after a save, and its errors.
inline constexpr std::string_view kCheckDesktop = "Check your desktop.\n";
inline constexpr std::string_view kInvalidAnswer = "Invalid answer. Exiting.\n";
inline constexpr std::string_view kNoUserName = "Error getting username.\n";
inline constexpr std::string_view kResultNotCreated =
    "Error creating the quiz result file. Exiting.\n";
inline constexpr std::string_view kResultNotWritten =
    "Error writing the quiz result file. Exiting.\n";
// The error when no web browser can be started, with the video's address.
std::string browserError();
// What a program in a console window of its own shows last, before the window closes on Enter
// (Windows only).
inline constexpr std::string_view kCloseWindowPrompt = "Press Enter to close this window...";

// ---- Helpers ----

// `line` without its line end: a line as a search of a terminal's screen looks for it, before
// whatever line end the terminal gives it.
std::string_view withoutLineEnd(std::string_view line);
// `text` `times` times over: a logon name of a given length, say.
std::string repeated(std::string_view text, std::size_t times);

}  // namespace mawtest
