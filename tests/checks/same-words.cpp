// The documents in the programs' own words and numbers (texts-tool same-words ROOT MANDOC, the
// test docs.same-words). Four checks, each of which lists every departure it finds:
// - Facts: where one fact must stand in two documents (README.txt, which players read in the
//   zip, cannot link to the reference; behaviour.md tells a rule where it spans the programs and
//   systems), it stands there in the same words.
// - Numbers: each figure that the documents give of the programs' bounds is the one that the
//   tests take (tests/support/texts.*), which is the one that the program's own constant makes.
// - Messages: each message that the documents quote is one of the programs' texts, as the tests
//   hold them (tests/support/texts.*; texts.recorded-lines checks that the programs print
//   nothing else), and each manual page quotes every message of its program.
// - Pictures: what the README's pictures show, as recorded when they were made, is what the
//   texts are now, and each picture's description quotes what it shows.
// Documents are compared as a reader reads them, white space and line breaks folded; manual pages
// as mandoc renders them.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "texts-tool.h"
#include "texts.h"

extern char** environ;

namespace mawtest {
namespace {

namespace fs = std::filesystem;

// ---- Reading the documents ----

// Sets `text` to the whole of `file`; false when it cannot be read.
bool readFile(const fs::path& file, std::string& text) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream whole;
    whole << in.rdbuf();
    text = whole.str();
    return !in.bad();
}

// Sets `output` to what `argv` prints on its standard output (its standard error is ours); false,
// with the reason on standard error, when it cannot be run or fails.
bool outputOf(const std::vector<std::string>& argv, std::string& output) {
    std::string command;
    std::vector<char*> arguments;
    for (const std::string& argument : argv) {
        command += (command.empty() ? "" : " ") + argument;
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        std::cerr << command << ": no pipe: " << std::strerror(errno) << '\n';
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    pid_t child = -1;
    const int spawned =
        posix_spawnp(&child, arguments[0], &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    if (spawned != 0) {
        close(ends[0]);
        std::cerr << command << ": cannot be run: " << std::strerror(spawned) << '\n';
        return false;
    }
    output.clear();
    char buffer[65536];
    ssize_t got = 0;
    while ((got = read(ends[0], buffer, sizeof buffer)) != 0) {
        if (got < 0 && errno != EINTR) {
            std::cerr << command << ": its output cannot be read: " << std::strerror(errno) << '\n';
            break;
        }
        if (got > 0) {
            output.append(buffer, static_cast<std::size_t>(got));
        }
    }
    close(ends[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            std::cerr << command << ": cannot be waited for: " << std::strerror(errno) << '\n';
            return false;
        }
    }
    if (got < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::cerr << command << " failed ("
                  << (WIFEXITED(status) ? "status " + std::to_string(WEXITSTATUS(status))
                                        : "signal " + std::to_string(WTERMSIG(status)))
                  << ")\n";
        return false;
    }
    return true;
}

// `text` with mandoc's overstrikes undone: bold and underline are a character (or "_"), a
// backspace, and the character again.
std::string withoutOverstrikes(std::string_view text) {
    std::string plain;
    for (const char character : text) {
        if (character != '\b') {
            plain += character;
            continue;
        }
        // The character before the backspace goes, all of its bytes of UTF-8.
        while (!plain.empty() && (static_cast<unsigned char>(plain.back()) & 0xC0) == 0x80) {
            plain.pop_back();
        }
        if (!plain.empty()) {
            plain.pop_back();
        }
    }
    return plain;
}

bool isBlank(char character) {
    return character == ' ' || character == '\t' || character == '\r' || character == '\n';
}

// `text` with each run of blanks, tabs and line ends made one blank.
std::string folded(std::string_view text) {
    std::string result;
    bool blank = false;
    for (const char character : text) {
        if (isBlank(character)) {
            blank = true;
            continue;
        }
        if (blank) {
            result += ' ';
            blank = false;
        }
        result += character;
    }
    if (blank) {
        result += ' ';
    }
    return result;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string replaced(std::string_view text, std::string_view from, std::string_view to) {
    std::string result;
    for (std::size_t at = 0; at < text.size();) {
        if (text.substr(at).starts_with(from)) {
            result += to;
            at += from.size();
        } else {
            result += text[at++];
        }
    }
    return result;
}

// What `text` quotes, in order, each trimmed: what stands between `open` and the `close` after
// it with neither between.
std::vector<std::string> quotationsIn(std::string_view text, std::string_view open,
                                      std::string_view close) {
    std::vector<std::string> quotations;
    std::optional<std::size_t> opened;
    for (std::size_t at = 0; at < text.size();) {
        const std::string_view rest = text.substr(at);
        if (opened && rest.starts_with(close)) {
            quotations.emplace_back(trimmed(text.substr(*opened, at - *opened)));
            opened.reset();
            at += close.size();
        } else if (rest.starts_with(open)) {
            at += open.size();
            opened = at;
        } else {
            ++at;
        }
    }
    return quotations;
}

struct Document {
    std::string name;  // relative to the root
    // As a reader reads it, white space folded; a manual page in ASCII, as mandoc renders it.
    std::string text;
    // In a manual page, what mandoc renders in its double quotes (“ ”, where its literal text
    // keeps straight ones); elsewhere, what stands in straight double quotes.
    std::vector<std::string> quotations;
};

// Reads `name` (relative to `root`) into `document`; false, with the reason on standard error,
// when it cannot be read.
bool readDocument(const fs::path& root, const std::string& mandoc, const std::string& name,
                  Document& document) {
    document.name = name;
    const fs::path file = root / name;
    if (file.extension() != ".6") {
        std::string text;
        if (!readFile(file, text)) {
            std::cerr << file.string() << ": cannot be read\n";
            return false;
        }
        document.text = folded(text);
        document.quotations = quotationsIn(document.text, "\"", "\"");
        return true;
    }
    std::string ascii;
    std::string utf8;
    if (!outputOf({mandoc, "-Tascii", "-O", "width=500", file.string()}, ascii) ||
        !outputOf({mandoc, "-Tutf8", "-O", "width=500", file.string()}, utf8)) {
        return false;
    }
    document.text = folded(withoutOverstrikes(ascii));
    const std::string quoting =
        folded(replaced(replaced(withoutOverstrikes(utf8), "⟨", "<"), "⟩", ">"));
    document.quotations = quotationsIn(quoting, "“", "”");
    return true;
}

// The documents that the checks read: the README, docs/*.md, the manual pages and the players'
// read-me, by name.
bool readDocuments(const fs::path& root, const std::string& mandoc,
                   std::map<std::string, Document>& documents) {
    std::vector<std::string> names = {"README.md", "resources/README.txt.in"};
    for (const auto& [folder, extension] :
         {std::pair<std::string, std::string>{"docs", ".md"}, {"man", ".6"}}) {
        std::error_code error;
        for (const fs::directory_entry& entry : fs::directory_iterator(root / folder, error)) {
            if (entry.path().extension() == extension) {
                names.push_back(folder + "/" + entry.path().filename().string());
            }
        }
        if (error) {
            std::cerr << (root / folder).string() << ": " << error.message() << '\n';
            return false;
        }
    }
    for (const std::string& name : names) {
        if (!readDocument(root, mandoc, name, documents[name])) {
            return false;
        }
    }
    return true;
}

// ---- Facts ----

struct Fact {
    std::string_view sentence;
    std::vector<std::string_view> documents;  // that must say it, relative to the root
};

const std::vector<Fact>& facts() {
    static const std::vector<Fact> all = {
        {"A reply that is not a number at all, such as \"a\" or \"yes\", marks this question and "
         "all the questions after it wrong at once.",
         {"man/MAWQUIZ.6", "resources/README.txt.in"}},
        {"A number followed by other text, such as \"2.5\" or \"2a\", answers this question, and "
         "the text after the number is read as the start of the next reply.",
         {"man/MAWQUIZ.6", "resources/README.txt.in"}},
        {"After \"2.5\" or \"2a\" that text is no number, so every question left is marked wrong "
         "at once",
         {"man/MAWQUIZ.6", "resources/README.txt.in"}},
        {"The pause after the score takes the next line of the input as its Enter, whatever that "
         "line holds, so only the lines after it reach the follow-up.",
         {"man/MAWQUIZ.6", "docs/behaviour.md"}},
        {"A line typed at the pause goes whole when it holds at most 4096 characters, its line "
         "end not counted.",
         {"man/MAWQUIZ.6", "docs/behaviour.md"}},
        {"A hard link is split where a new file takes the name: the name gets the new file, and "
         "the file's other names keep the old text.",
         {"man/MAWQUIZ_PART2.6", "docs/behaviour.md"}},
        {"One that would be written in place is not saved over, since the write would reach its "
         "other names: that is an error.",
         {"man/MAWQUIZ_PART2.6", "docs/behaviour.md"}},
        {"A result file that may not be written (one made read-only) is not saved over: that is "
         "an error.",
         {"man/MAWQUIZ_PART2.6", "docs/behaviour.md"}},
        {"Root may write any file, and so replaces a read-only one; on Windows, the read-only "
         "attribute refuses every account, administrators too.",
         {"man/MAWQUIZ_PART2.6", "docs/behaviour.md"}},
        {"After no, or after an error, the window stays open until you press Enter, so that you "
         "can read its last line.",
         {"docs/behaviour.md", "resources/README.txt.in"}},
    };
    return all;
}

void checkFacts(const std::map<std::string, Document>& documents,
                std::vector<std::string>& failures) {
    for (const Fact& fact : facts()) {
        for (const std::string_view name : fact.documents) {
            const auto document = documents.find(std::string(name));
            if (document == documents.end()) {
                failures.push_back("there is no " + std::string(name) +
                                   " to say: " + std::string(fact.sentence));
            } else if (document->second.text.find(fact.sentence) == std::string::npos) {
                failures.push_back(std::string(name) +
                                   " does not say: " + std::string(fact.sentence));
            }
        }
    }
}

// ---- Numbers ----

// Words that stand around a figure: in a document, "at most <n> characters".
struct Phrase {
    std::string_view before;
    std::string_view after;
};

std::string shown(const Phrase& phrase) {
    return "\"" + std::string(phrase.before) + "<n>" + std::string(phrase.after) + "\"";
}

struct Found {
    std::string whole;   // the phrase with its figure, as the text has it
    std::string figure;  // digits, with at most one decimal point between them
};

// Each place where `text` holds `phrase` with a figure between its words, from the first on.
std::vector<Found> foundIn(std::string_view text, const Phrase& phrase) {
    const auto isDigit = [&text](std::size_t at) {
        return at < text.size() && text[at] >= '0' && text[at] <= '9';
    };
    std::vector<Found> found;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = text.find(phrase.before, at);
        if (start == std::string_view::npos) {
            break;
        }
        const std::size_t figure = start + phrase.before.size();
        std::size_t end = figure;
        while (isDigit(end)) {
            ++end;
        }
        if (end > figure && end < text.size() && text[end] == '.' && isDigit(end + 1)) {
            ++end;
            while (isDigit(end)) {
                ++end;
            }
        }
        if (end > figure && text.substr(end).starts_with(phrase.after)) {
            const std::size_t after = end + phrase.after.size();
            found.push_back({std::string(text.substr(start, after - start)),
                             std::string(text.substr(figure, end - figure))});
            at = after;
        } else {
            at = start + 1;
        }
    }
    return found;
}

// The program's constant where `phrase` first gives it in the source `file` (relative to
// `root`). None, with the reason on standard error, when the source no longer holds it: the
// constant has moved or changed its form, and this check must follow it.
std::optional<long long> sourceFigure(const fs::path& root, std::string_view file,
                                      const Phrase& phrase) {
    std::string text;
    if (!readFile(root / file, text)) {
        std::cerr << (root / file).string() << ": cannot be read\n";
        return std::nullopt;
    }
    const std::vector<Found> found = foundIn(text, phrase);
    long long figure = 0;
    if (found.empty() || std::from_chars(found[0].figure.data(),
                                         found[0].figure.data() + found[0].figure.size(), figure)
                                 .ptr != found[0].figure.data() + found[0].figure.size()) {
        std::cerr << file << " no longer holds " << shown(phrase)
                  << " (with a whole number): where is the constant now?\n";
        return std::nullopt;
    }
    return figure;
}

// A phrase of the documents, the figure that the program makes for it, and the documents that
// must say it, if any: wherever the phrase stands in a document, its figure is that one.
struct DocumentFigure {
    Phrase phrase;
    std::string figure;
    std::vector<std::string_view> documents;
};

// The figures as the tests take them, each of which must be the program's constant, read from
// its source; then each figure that the documents give. False when a constant cannot be found
// or its figure cannot be given as the documents give it.
bool checkNumbers(const fs::path& root, const std::map<std::string, Document>& documents,
                  std::vector<std::string>& failures, std::size_t& checked) {
    const auto pinned = [&failures](std::string_view name, long long tests, long long program) {
        if (tests != program) {
            failures.push_back("tests/support/texts.* take " + std::string(name) + " to be " +
                               std::to_string(tests) + ", the program's constant makes it " +
                               std::to_string(program));
        }
        return tests;
    };
    const auto drop = sourceFigure(root, "quiz/MAWQUIZ.cpp", {"LONGEST_LINE_REST = ", ";"});
    const auto word = sourceFigure(root, "followup/MAWQUIZ_PART2.cpp", {"LONGEST_WORD = ", ";"});
    // The longest logon name: so many characters, each of at most so many bytes in UTF-8.
    const auto nameCharacters =
        sourceFigure(root, "followup/MAWQUIZ_PART2.cpp", {"MAX_USERNAME_LENGTH = ", ";"});
    const auto bytesPerCharacter = sourceFigure(root, "followup/MAWQUIZ_PART2.cpp",
                                                {"username[MAX_USERNAME_LENGTH * ", " + 1]"});
    // The largest user-dirs.dirs that is read, in KiB.
    const auto userDirsKiB =
        sourceFigure(root, "platform/platform-posix.cpp", {"kLongestUserDirs = ", " * 1024;"});
    // How long a closing console window waits for the save, in milliseconds.
    const auto closeWaitMs =
        sourceFigure(root, "platform/save-win32.cpp", {"WaitForSingleObject(saveOver, ", ")"});
    if (!drop || !word || !nameCharacters || !bytesPerCharacter || !userDirsKiB || !closeWaitMs) {
        return false;
    }
    const auto asFigure = [](std::size_t figure) { return static_cast<long long>(figure); };
    const long long dropped = pinned("drop", asFigure(kDroppedLineRest), *drop);
    const long long longestWord = pinned("word", asFigure(kLongestAnswer), *word);
    const long long nameBytes =
        pinned("name-bytes", asFigure(kLongestNameBytes), *nameCharacters * *bytesPerCharacter);
    const long long userDirs =
        pinned("user-dirs-bytes", asFigure(kLargestUserDirs), *userDirsKiB * 1024) / 1024;
    const long long closeWait = pinned("close-wait-ms", kCloseWaitForSave.count(), *closeWaitMs);
    // The documents give the wait in seconds, to a tenth.
    if (closeWait % 100 != 0) {
        std::cerr << "the closing window's wait, " << closeWait
                  << " ms, is no whole tenth of a second: say how the documents should give it\n";
        return false;
    }
    const std::string seconds =
        std::to_string(closeWait / 1000) + "." + std::to_string(closeWait % 1000 / 100);

    const auto n = [](long long figure) { return std::to_string(figure); };
    const std::vector<DocumentFigure> figures = {
        // The drop, as a user counts the line (man/MAWQUIZ.6 counts each line that it may meet).
        {{"goes whole when it holds at most ", " characters, its line end"},
         n(dropped),
         {"man/MAWQUIZ.6", "docs/behaviour.md"}},
        {{"A line of ", " characters leaves only its line end"}, n(dropped + 1), {"man/MAWQUIZ.6"}},
        {{"From ", " characters on"}, n(dropped + 2), {"man/MAWQUIZ.6"}},
        {{"beyond the ", "th character"}, n(dropped + 1), {"man/MAWQUIZ.6"}},
        {{"after the number, goes whole when it holds at most ", " characters"},
         n(dropped + 1),
         {"man/MAWQUIZ.6"}},
        {{"first character that is not a blank, at most ", ""}, n(dropped - 1), {"man/MAWQUIZ.6"}},
        {{"", "-character drop"}, n(dropped), {}},
        {{"a word of more than ", " bytes"}, n(longestWord), {"man/MAWQUIZ_PART2.6"}},
        {{"a name longer than ", " bytes"}, n(nameBytes), {"man/MAWQUIZ_PART2.6"}},
        {{"that fits (", " bytes)"}, n(nameBytes), {}},
        {{"larger than ", " KiB"}, n(userDirs), {"man/MAWQUIZ_PART2.6"}},
        {{"over ", " KiB"}, n(userDirs), {}},
        {{"of exactly ", " KiB and one byte more"}, n(userDirs), {}},
        {{"closed, for up to ", " s"}, seconds, {"docs/behaviour.md"}},
    };
    for (const DocumentFigure& figure : figures) {
        for (const auto& [name, document] : documents) {
            const std::vector<Found> found = foundIn(document.text, figure.phrase);
            for (const Found& place : found) {
                if (place.figure != figure.figure) {
                    failures.push_back(name + " says \"" + place.whole +
                                       "\": the program makes it " + figure.figure + " (" +
                                       shown(figure.phrase) + ")");
                }
            }
            if (found.empty() && std::find(figure.documents.begin(), figure.documents.end(),
                                           name) != figure.documents.end()) {
                failures.push_back(name + " no longer gives the figure " + figure.figure + " (" +
                                   shown(figure.phrase) + ")");
            }
        }
    }
    checked = figures.size();
    return true;
}

// ---- Messages ----

// Quotations that are not the programs' words, each with whose they are.
const std::vector<std::string_view>& notThePrograms() {
    static const std::vector<std::string_view> all = {
        // Replies that a user types.
        "a", "2.5", "2a", "no thanks", "yes", "no",
        // The system's reasons, as strerror gives them.
        "No such file or directory", "Permission denied",
        // Windows' own buttons, menus and dialogs, in the players' read-me.
        "Extract All...", "Extract", "Windows protected your PC", "More info", "Run anyway",
        "Open File - Security Warning", "Do you want to run this file?", "Run",
        // The players' read-me, quoted in behaviour.md: a fact above.
        "After no, or after an error, the window stays open until you press Enter, so that you "
        "can read its last line."};
    return all;
}

// A message of the programs (a line or a prompt of its own), trimmed, with kAnyValue where a
// value stands, which matches any text of a quotation; its program (texts.h).
struct Message {
    std::string text;
    std::string_view program;
};

// Whether `quoted` is one of the programs' texts: a message; the text before a message's first
// value (as the read-me quotes "Error starting MAWQUIZ_PART2:" before it says "and why"); another
// of their texts whole (the result file's line); or listed above.
bool isTheProgramsText(std::string_view quoted, const std::vector<Message>& messages,
                       const std::vector<std::string>& literals) {
    const std::vector<std::string_view>& others = notThePrograms();
    if (std::find(others.begin(), others.end(), quoted) != others.end() ||
        std::find(literals.begin(), literals.end(), quoted) != literals.end()) {
        return true;
    }
    return std::any_of(messages.begin(), messages.end(), [quoted](const Message& message) {
        const std::size_t value = message.text.find(kAnyValue);
        return matches(quoted, message.text, 1) ||
               (value != std::string::npos && value > 0 &&
                quoted == trimmed(std::string_view(message.text).substr(0, value)));
    });
}

// Each quotation of the documents that quote the programs is one of their texts, and each manual
// page quotes every message of its program and the platform layer's, which both programs show.
bool checkMessages(const std::map<std::string, Document>& documents,
                   std::vector<std::string>& failures, std::size_t& messageCount,
                   std::size_t& quotationCount) {
    std::vector<Message> messages;
    // The other texts (the quiz's questions and choices, the result file's line): a quotation
    // may give one whole.
    std::vector<std::string> literals;
    for (const ShownText& text : shownTexts()) {
        const std::string_view words = trimmed(withoutLineEnd(text.text));
        if (text.kind == ShownText::Kind::message) {
            messages.push_back({std::string(words), text.program});
        } else if (!words.empty()) {
            literals.emplace_back(words);
        }
    }
    if (messages.empty()) {
        std::cerr << "tests/support/texts.* hold no message\n";
        return false;
    }
    messageCount = messages.size();
    quotationCount = 0;
    for (const std::string_view name :
         {"man/MAWQUIZ.6", "man/MAWQUIZ_PART2.6", "resources/README.txt.in", "README.md",
          "docs/behaviour.md"}) {
        const auto document = documents.find(std::string(name));
        if (document == documents.end()) {
            failures.push_back("there is no " + std::string(name) + " to quote the programs");
            continue;
        }
        quotationCount += document->second.quotations.size();
        for (const std::string& quoted : document->second.quotations) {
            if (!isTheProgramsText(quoted, messages, literals)) {
                failures.push_back(std::string(name) + " quotes \"" + quoted +
                                   "\", which the programs never show");
            }
        }
    }
    for (const auto& [page, program] :
         {std::pair<std::string, std::string_view>{"man/MAWQUIZ.6", "MAWQUIZ"},
          {"man/MAWQUIZ_PART2.6", "MAWQUIZ_PART2"}}) {
        const auto document = documents.find(page);
        if (document == documents.end()) {
            continue;
        }
        const std::vector<std::string>& quotations = document->second.quotations;
        for (const Message& message : messages) {
            if (message.program != "both" && message.program != program) {
                continue;
            }
            if (std::none_of(quotations.begin(), quotations.end(),
                             [&message](const std::string& quoted) {
                                 return matches(quoted, message.text, 1);
                             })) {
                failures.push_back(page + " does not quote \"" + message.text + "\" (" +
                                   std::string(message.program) + ")");
            }
        }
    }
    return true;
}

// ---- Pictures ----

// What each picture shows, as texts-tool wrote it when the pictures were made (the pictures
// target), is what the texts are now: else the picture shows old words. Each picture of the
// README is one of them, and what its description quotes is what it shows.
bool checkPictures(const fs::path& root, const std::map<std::string, Document>& documents,
                   std::vector<std::string>& failures, std::size_t& pictureCount) {
    const std::string recordFile = "docs/pictures-texts.txt";
    std::string record;
    if (!readFile(root / recordFile, record)) {
        std::cerr << (root / recordFile).string() << ": cannot be read\n";
        return false;
    }
    std::string recorded;
    for (std::string_view rest = record; !rest.empty();) {
        const std::size_t end = rest.find('\n');
        const std::string_view row = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (!row.starts_with('#')) {
            recorded += std::string(row) + "\n";
        }
    }
    std::string now;
    std::vector<std::string> pictures;
    std::map<std::string, std::vector<std::string>> shows;
    for (const auto& [picture, line] : pictureLines()) {
        now += picture + "\t" + line + "\n";
        if (std::find(pictures.begin(), pictures.end(), picture) == pictures.end()) {
            pictures.push_back(picture);
        }
        shows[picture].emplace_back(trimmed(folded(line)));
    }
    if (recorded != now) {
        failures.push_back(
            "the pictures docs/*.png show other words than tests/support/texts.* "
            "hold now: make them again (cmake --build <build> --target pictures), "
            "which writes " +
            recordFile + " too; " + recordFile + " differs from what texts-tool prints now");
    }
    const auto readme = documents.find("README.md");
    if (readme == documents.end()) {
        failures.push_back("there is no README.md to show the pictures");
        return true;
    }
    // Each "![description](file.png)" of the README.
    const std::string_view text = readme->second.text;
    std::size_t shown = 0;
    for (std::size_t at = text.find("!["); at != std::string_view::npos;
         at = text.find("![", at + 1)) {
        const std::size_t altEnd = text.find(']', at + 2);
        if (altEnd == std::string_view::npos || text.substr(altEnd + 1, 1) != "(") {
            continue;
        }
        const std::size_t fileEnd = text.find(')', altEnd + 2);
        const std::string_view picture = text.substr(altEnd + 2, fileEnd - (altEnd + 2));
        if (fileEnd == std::string_view::npos || !picture.ends_with(".png")) {
            continue;
        }
        ++shown;
        const auto lines = shows.find(std::string(picture));
        if (lines == shows.end()) {
            failures.push_back("README.md shows " + std::string(picture) +
                               ", of which texts-tool knows nothing");
        } else {
            for (const std::string& quoted :
                 quotationsIn(text.substr(at + 2, altEnd - (at + 2)), "\"", "\"")) {
                if (std::find(lines->second.begin(), lines->second.end(), quoted) ==
                    lines->second.end()) {
                    failures.push_back("README.md describes " + std::string(picture) + " with \"" +
                                       quoted + "\", which it does not show");
                }
            }
        }
        at = fileEnd;
    }
    if (shown != pictures.size()) {
        failures.push_back("README.md shows " + std::to_string(shown) +
                           " pictures, texts-tool knows of " + std::to_string(pictures.size()));
    }
    pictureCount = pictures.size();
    return true;
}

}  // namespace

int checkSameWords(const fs::path& root, const std::string& mandoc) {
    std::map<std::string, Document> documents;
    if (!readDocuments(root, mandoc, documents)) {
        return 1;
    }
    std::vector<std::string> failures;
    std::size_t figures = 0;
    std::size_t messages = 0;
    std::size_t quotations = 0;
    std::size_t pictures = 0;
    checkFacts(documents, failures);
    if (!checkNumbers(root, documents, failures, figures) ||
        !checkMessages(documents, failures, messages, quotations) ||
        !checkPictures(root, documents, failures, pictures)) {
        return 1;
    }
    if (!failures.empty()) {
        std::cerr << "the documents depart from the programs' words or from each other:\n";
        for (const std::string& failure : failures) {
            std::cerr << "  " << failure << '\n';
        }
        return 1;
    }
    std::cout << facts().size() << " facts in the same words wherever they stand, " << figures
              << " figures as the programs make them, " << messages
              << " messages of the programs quoted in their manual pages, " << quotations
              << " quotations checked, and " << pictures << " pictures showing the programs' "
              << "words\n";
    return 0;
}

}  // namespace mawtest
