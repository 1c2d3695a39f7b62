// The tests' texts (tests/support/texts.*) for the checks that read them, and the check of what
// the programs printed in the tests:
//   texts-tool                  prints every text of the programs, the figures of their bounds,
//                               what the README's pictures show and what CI looks for in the
//                               README's first command, one "<kind>\t<what>\t<text>" a line
//                               (docs.same-words, docs.first-command);
//   texts-tool pictures ROOT MADE
//                               puts the pictures just made in the folder MADE into ROOT's
//                               docs/, each only where what it shows differs from what
//                               ROOT/docs/pictures-texts.txt says it showed (or where it is
//                               missing), and writes what they show into that file (the
//                               pictures target);
//   texts-tool check-records FOLDER
//                               checks that every line recorded in FOLDER (support/output-record.h)
//                               is one of the texts (texts.recorded-lines);
//   texts-tool same-words ROOT MANDOC
//                               checks that the documents under ROOT are in the programs' own
//                               words and numbers (same-words.cpp; docs.same-words).
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "standin.h"
#include "texts-tool.h"
#include "texts.h"

namespace mawtest {
namespace {

namespace fs = std::filesystem;

std::string_view kindName(ShownText::Kind kind) {
    switch (kind) {
        case ShownText::Kind::message:
            return "message";
        case ShownText::Kind::entry:
            return "entry";
        case ShownText::Kind::file:
            return "file";
    }
    return "unknown";
}

// The logon name of the console windows' account (MAWQUIZ_WINE_USER in tests/legs/windows.cmake),
// which the pictures show.
constexpr std::string_view kPicturesAccount = "Łukasz";

}  // namespace

// What each picture shows as the console windows' full run makes it
// (tests/windows_console_test.cpp, AFullRunFromTheQuizWindowToTheFollowUpsWindow).
std::vector<std::pair<std::string, std::string>> pictureLines() {
    std::vector<std::pair<std::string, std::string>> shown;
    const auto add = [&shown](const std::string& picture, std::string_view text) {
        while (!text.empty()) {
            const std::size_t end = text.find('\n');
            shown.emplace_back(picture, std::string(text.substr(0, end)));
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        }
    };
    // The quiz at question 5: the questions before it, each with either verdict.
    for (std::size_t index = 0; index < 5; ++index) {
        add("docs/quiz-window.png", questionBlock(index));
        if (index < 4) {
            add("docs/quiz-window.png", verdict(index, true) + verdict(index, false));
        }
    }
    const std::string greeted = greetingAndQuestion(kPicturesAccount);
    add("docs/followup-window.png", greeted);
    add("docs/followup-window-after-no.png", greeted + "\n" + "no thanks\n" +
                                                 std::string(kCheckDesktop) +
                                                 std::string(kCloseWindowPrompt));
    return shown;
}

namespace {

std::string withEscapedLineEnds(std::string_view text) {
    std::string escaped;
    for (const char character : text) {
        escaped += character == '\n' ? std::string("\\n") : std::string(1, character);
    }
    return escaped;
}

int printAll() {
    for (const ShownText& shown : shownTexts()) {
        std::cout << kindName(shown.kind) << '\t' << shown.program << '\t'
                  << withoutLineEnd(shown.text) << '\n';
    }
    std::cout << "figure\tdrop\t" << kDroppedLineRest << '\n'
              << "figure\tword\t" << kLongestAnswer << '\n'
              << "figure\tname-bytes\t" << kLongestNameBytes << '\n'
              << "figure\tuser-dirs-bytes\t" << kLargestUserDirs << '\n'
              << "figure\tclose-wait-ms\t" << kCloseWaitForSave.count() << '\n';
    for (const auto& [picture, line] : pictureLines()) {
        std::cout << "picture\t" << picture << '\t' << line << '\n';
    }
    // The full run of right replies and the Enter at the pause; then the input ends, so the
    // follow-up reads no answer.
    std::cout << "first-command\treplies\t" << withEscapedLineEnds(allRightReplies() + "\n") << '\n'
              << "first-command\tline\t" << withoutLineEnd(scoreLine(13)) << '\n'
              << "first-command\tline\t" << kGreetingStart << '\n'
              << "first-command\tline\t" << withoutLineEnd(kInvalidAnswer) << '\n';
    return 0;
}

// The lines that each picture shows, by its path from the project's root.
using PictureTexts = std::map<std::string, std::vector<std::string>>;

PictureTexts byPicture(const std::vector<std::pair<std::string, std::string>>& lines) {
    PictureTexts shown;
    for (const auto& [picture, line] : lines) {
        shown[picture].push_back(line);
    }
    return shown;
}

// What docs/pictures-texts.txt says each picture showed when it was made; empty where it is
// missing.
PictureTexts recordedPictures(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::pair<std::string, std::string>> lines;
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t tab = line.find('\t');
        if (!line.starts_with('#') && tab != std::string::npos) {
            lines.emplace_back(line.substr(0, tab), line.substr(tab + 1));
        }
    }
    return byPicture(lines);
}

// Screen captures are not byte-stable: a picture whose texts did not change keeps its old file,
// so that only a change of what it shows changes it in the history.
int putPictures(const fs::path& root, const fs::path& made) {
    const fs::path record = root / "docs" / "pictures-texts.txt";
    const PictureTexts before = recordedPictures(record);
    const std::vector<std::pair<std::string, std::string>> lines = pictureLines();
    for (const auto& [picture, shows] : byPicture(lines)) {
        const fs::path kept = root / picture;
        const auto old = before.find(picture);
        if (old != before.end() && old->second == shows && fs::exists(kept)) {
            std::cout << picture << ": what it shows is unchanged, the old picture kept\n";
            continue;
        }
        std::error_code error;
        fs::copy_file(made / kept.filename(), kept, fs::copy_options::overwrite_existing, error);
        if (error) {
            std::cerr << "cannot put " << (made / kept.filename()) << " in place of " << kept
                      << ": " << error.message() << '\n';
            return 1;
        }
        std::cout << picture << ": made again\n";
    }
    std::ofstream out(record, std::ios::binary);
    out << "# What each picture shows, from tests/support/texts.* as they were when the pictures\n"
           "# were made (cmake --build <build> --target pictures); docs.same-words compares it\n"
           "# with the texts as they are now, and the pictures target makes again only the\n"
           "# pictures whose lines here change.\n";
    for (const auto& [picture, line] : lines) {
        out << picture << '\t' << line << '\n';
    }
    if (!out.flush()) {
        std::cerr << "cannot write " << record << '\n';
        return 1;
    }
    return 0;
}

}  // namespace

// ---- The recorded lines ----

bool matches(std::string_view text, std::string_view pattern, std::size_t shortestValue) {
    const std::size_t value = pattern.find(kAnyValue);
    if (value == std::string_view::npos) {
        return text == pattern;
    }
    const std::string_view before = pattern.substr(0, value);
    const std::string_view after = pattern.substr(value + kAnyValue.size());
    if (!text.starts_with(before)) {
        return false;
    }
    text.remove_prefix(before.size());
    for (std::size_t taken = shortestValue; taken <= text.size(); ++taken) {
        if (matches(text.substr(taken), after, shortestValue)) {
            return true;
        }
    }
    return false;
}

namespace {

struct Grammar {
    // What a program waits behind on the same line: a prompt, the pause.
    std::vector<std::string> prompts;
    // What ends a line (without its line end).
    std::vector<std::string> lines;
};

Grammar grammar() {
    Grammar grammar;
    for (const ShownText& shown : shownTexts()) {
        if (shown.kind == ShownText::Kind::file) {
            continue;
        }
        if (shown.text.ends_with('\n')) {
            grammar.lines.emplace_back(withoutLineEnd(shown.text));
        } else {
            grammar.prompts.push_back(shown.text);
        }
    }
    // The quiz's follow-up in the tests that hand over to the stand-in: its own line.
    grammar.lines.emplace_back(withoutLineEnd(kStandInBanner));
    return grammar;
}

// Whether `line` is prompts followed by one line of the grammar, or, for what follows the last
// line end (`tail`), prompts alone.
bool isShown(const Grammar& grammar, std::string_view line, bool tail) {
    if (tail ? line.empty()
             : std::any_of(grammar.lines.begin(), grammar.lines.end(),
                           [line](const std::string& known) { return matches(line, known); })) {
        return true;
    }
    return std::any_of(
        grammar.prompts.begin(), grammar.prompts.end(), [&](const std::string& prompt) {
            return line.starts_with(prompt) && isShown(grammar, line.substr(prompt.size()), tail);
        });
}

int checkRecords(const fs::path& folder) {
    const Grammar known = grammar();
    std::size_t lines = 0;
    std::set<std::string> tests;
    // Each line that is none of the texts, with the tests that printed it.
    std::map<std::string, std::set<std::string>> unknown;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
        std::ifstream record(entry.path(), std::ios::binary);
        std::string row;
        while (std::getline(record, row)) {
            // test, stream, "line" or "tail", text
            std::vector<std::string_view> fields;
            std::string_view rest = row;
            for (int field = 0; field < 3; ++field) {
                const std::size_t tab = rest.find('\t');
                if (tab == std::string_view::npos) {
                    break;
                }
                fields.push_back(rest.substr(0, tab));
                rest.remove_prefix(tab + 1);
            }
            if (fields.size() != 3) {
                std::cerr << entry.path().string() << ": not a record: " << row << '\n';
                return 1;
            }
            ++lines;
            tests.emplace(fields[0]);
            if (!isShown(known, rest, fields[2] == "tail")) {
                unknown[std::string(fields[1]) + ": \"" + std::string(rest) + "\""].emplace(
                    fields[0]);
            }
        }
    }
    if (error && error != std::errc::no_such_file_or_directory) {
        std::cerr << folder.string() << ": " << error.message() << '\n';
        return 1;
    }
    if (!unknown.empty()) {
        std::cerr << "the programs printed lines that are none of the texts of "
                     "tests/support/texts.* (a message added or changed in a program, and not "
                     "there):\n";
        for (const auto& [line, printedBy] : unknown) {
            std::cerr << "  " << line << "\n    printed in " << printedBy.size() << " test(s), "
                      << *printedBy.begin() << (printedBy.size() > 1 ? " among them" : "") << '\n';
        }
        return 1;
    }
    if (lines == 0) {
        std::cout << "no test of this run recorded a line of the programs (" << folder.string()
                  << ")\n";
        return 0;
    }
    std::cout << lines << " lines that the programs printed in " << tests.size()
              << " tests, each one of the texts of tests/support/texts.*\n";
    return 0;
}

}  // namespace
}  // namespace mawtest

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    if (arguments.empty()) {
        return mawtest::printAll();
    }
    if (arguments.size() == 3 && arguments[0] == "pictures") {
        return mawtest::putPictures(arguments[1], arguments[2]);
    }
    if (arguments.size() == 2 && arguments[0] == "check-records") {
        return mawtest::checkRecords(arguments[1]);
    }
    if (arguments.size() == 3 && arguments[0] == "same-words") {
        return mawtest::checkSameWords(arguments[1], std::string(arguments[2]));
    }
    std::cerr << "usage: texts-tool [pictures ROOT MADE | check-records FOLDER | same-words ROOT "
                 "MANDOC]\n";
    return 2;
}
