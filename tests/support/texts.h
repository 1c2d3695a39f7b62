// The texts that the two programs must show, written out here from what a user must see, never
// taken from the programs' own output.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mawtest {

// Every line that either program shows stands here once, so that a changed message is changed
// in one place among the tests. Checks that a message does not appear name it from here too.
// The words themselves are in texts.cpp only: a changed message rebuilds that one file.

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
// The line with the score, out of 13; scoreLineOf takes the score as it is shown.
std::string scoreLine(int score);
std::string scoreLineOf(std::string_view score);
// The verdict's line on a wrong reply, for the right choice's number and text as shown.
std::string wrongVerdictLine(std::string_view number, std::string_view choice);
// The pause after the score, which waits for Enter before the follow-up starts.
extern const std::string_view kPause;
// The whole quiz output up to the pause, for verdicts given as 13 letters, R (right) or W.
std::string quizTranscript(std::string_view verdicts);

// The line that the quiz ends with when it cannot start its follow-up, for the system's
// `reason` (with "\n", as lines() takes it): for a follow-up that is not there, the words that
// the target's own system gives (fileNotFoundWords(), target.h).
std::string quizStartError(std::string_view reason);

// ---- The follow-up as its users see it ----

// The greeting's line, for the name as it must be shown.
std::string greeting(std::string_view name);
// What the greeting starts with, whatever the name.
extern const std::string_view kGreetingStart;
// The question after the greeting, which waits on the same line.
extern const std::string_view kQuestion;
std::string greetingAndQuestion(std::string_view name);
std::string videoAddress();
// The line that "no" writes into the result file.
extern const std::string_view kResultLine;

// The follow-up's last lines (with "\n", as lines() takes them): after a save, and its errors.
extern const std::string_view kCheckDesktop;
extern const std::string_view kInvalidAnswer;
extern const std::string_view kNoUserName;
extern const std::string_view kResultNotCreated;
extern const std::string_view kResultNotWritten;
// The error when no web browser can be started, with the video's address.
std::string browserError();
std::string browserErrorFor(std::string_view address);
// What a program in a console window of its own shows last, before the window closes on Enter
// (Windows only).
extern const std::string_view kCloseWindowPrompt;

// ---- The programs' bounds, as the tests exercise them and the documents give them ----

// How much of the line after the pause the quiz drops before the hand-off, in characters.
extern const std::size_t kDroppedLineRest;
// The longest answer that the follow-up reads, in bytes.
extern const std::size_t kLongestAnswer;
// The longest logon name that the follow-up takes, in bytes of UTF-8 (256 characters of up to
// three bytes).
extern const std::size_t kLongestNameBytes;
// The largest user-dirs.dirs that the follow-up reads, in bytes (64 KiB).
extern const std::size_t kLargestUserDirs;
// How long a closing console window waits for the save (Windows only).
extern const std::chrono::milliseconds kCloseWaitForSave;

// ---- Every text at once, for the checks of what the programs print and of the documents ----

// Where a value stands in a text of shownTexts(): a name, a score, the system's reason.
extern const std::string_view kAnyValue;
struct ShownText {
    enum class Kind {
        message,  // a line or a prompt of its own, which the program's manual page quotes
        entry,    // a part of the quiz's questions: a question, a choice, the empty line
        file,     // written into a file, never to the console
    };
    Kind kind;
    // "MAWQUIZ", "MAWQUIZ_PART2", or "both" for the platform layer's own.
    std::string_view program;
    // kAnyValue where a value stands; "\n" at the end where it ends its line, none where the
    // program waits behind it on the same line.
    std::string text;
};
// Every text of this file, each line (or prompt) once, put together by the functions above.
std::vector<ShownText> shownTexts();

// ---- Helpers ----

// `line` without its line end: a line as a search of a terminal's screen looks for it, before
// whatever line end the terminal gives it.
std::string_view withoutLineEnd(std::string_view line);
// `text` `times` times over: a logon name of a given length, say.
std::string repeated(std::string_view text, std::size_t times);

}  // namespace mawtest
