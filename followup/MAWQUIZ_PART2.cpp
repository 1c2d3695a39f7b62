// MAWQUIZ_PART2: the follow-up to the quiz. It greets the user by logon name and asks how the
// quiz went: "yes" opens a video in the web browser (or, when no browser can be started, says
// so and gives the address), "no" leaves a note on the desktop, and any other answer ends the
// program with an error. In a console window of its own, the window stays
// open until Enter after the last line, so that the user can read it.
#include <cstdint>
#include <iomanip>
#include <iostream>
#include <string>
#include <string_view>

#include "platform.h"

// The length of the well-formed UTF-8 sequence that `text` starts with (1 to 4 bytes), or 0
// when it starts with none: a stray continuation byte, an overlong form, a surrogate, a code
// point beyond U+10FFFF or a sequence cut short.
std::size_t utf8SequenceLength(std::string_view text) {
    const auto byte = [text](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return 1;
    }
    // The range of the second byte narrows where the lead byte alone allows bad forms.
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : low;
        high = lead == 0xED ? 0x9F : high;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : low;
        high = lead == 0xF4 ? 0x8F : high;
    }
    if (length == 0 || text.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t at = 2; at < length; ++at) {
        if (byte(at) < 0x80 || byte(at) > 0xBF) {
            return 0;
        }
    }
    return length;
}

// The logon name as the greeting shows it. The account database is filled by administrators
// and directory services, and a terminal takes control characters as commands (a new title,
// colours, a cursor moved), so each control character (U+0000 to U+001F, U+007F, U+0080 to
// U+009F) and each byte that is not part of well-formed UTF-8 is shown as "?", as ls shows
// them. Every other character stays as it is.
std::string shownName(std::string_view name) {
    std::string shown;
    while (!name.empty()) {
        const std::size_t length = utf8SequenceLength(name);
        const auto lead = static_cast<unsigned char>(name[0]);
        const bool control =
            (length == 1 && (lead < 0x20 || lead == 0x7F)) ||
            (length == 2 && lead == 0xC2 && static_cast<unsigned char>(name[1]) < 0xA0);
        if (length == 0 || control) {
            shown += '?';
            name.remove_prefix(length == 0 ? 1 : length);
        } else {
            shown += name.substr(0, length);
            name.remove_prefix(length);
        }
    }
    return shown;
}

int main() {
    // The logon name in UTF-8: up to 256 characters, each of which takes at most three bytes.
    constexpr std::int32_t MAX_USERNAME_LENGTH = 256;
    char username[MAX_USERNAME_LENGTH * 3 + 1];
    std::uint32_t username_len = sizeof username;
    if (!platform::userName(username, &username_len)) {
        std::cerr << "Error getting username." << std::endl;
        platform::keepOwnWindowReadable();
        return 1;
    }

    // The name goes out in its own characters, whatever the console's code page, control
    // characters aside.
    std::cout << "Hello, ";
    platform::writeOutput(shownName(username));
    std::cout << "!" << std::endl;
    std::cout << "Did you do well on the quiz? Be honest (Type 'yes' or 'no'): ";

    // One word; if none can be read (the input ended), the answer stays empty. A word is read
    // no further than its first few KiB: no answer is that long, and endless input (from
    // /dev/zero, say) must not take endless memory.
    constexpr std::streamsize LONGEST_WORD = 4096;
    std::string answer;
    std::cin >> std::setw(LONGEST_WORD) >> answer;

    if (answer == "yes") {
        // MAWQUIZ_VIDEO_HOST, the host that serves the video, is set when the program is built.
        const std::string url =
            "https://" MAWQUIZ_VIDEO_HOST "/neonorchard/crowdloft/videos/YAY.mp4";
        if (!platform::openWebAddress(url)) {
            std::cerr << "Error starting the web browser. Open the video yourself: " << url
                      << std::endl;
            platform::keepOwnWindowReadable();
            return 1;
        }
        // The browser takes over: nothing is left in this window to read.
        return 0;
    }

    if (answer == "no") {
        // The new file replaces the old one only once it is complete: a crash or a full disk
        // leaves the old file as it was, never an empty one.
        const std::string desktop = platform::desktopFolder();
        const platform::FileSave saved =
            desktop.empty()
                ? platform::FileSave::notCreated
                : platform::replaceFile(desktop, "QuizResult.txt", "you fucking suck dude\n");
        if (saved == platform::FileSave::notCreated) {
            std::cerr << "Error creating the quiz result file. Exiting." << std::endl;
            platform::keepOwnWindowReadable();
            return 1;
        }
        if (saved == platform::FileSave::notWritten) {
            std::cerr << "Error writing the quiz result file. Exiting." << std::endl;
            platform::keepOwnWindowReadable();
            return 1;
        }
        std::cout << "Check your desktop." << std::endl;
        platform::keepOwnWindowReadable();
        return 0;
    }

    std::cerr << "Invalid answer. Exiting." << std::endl;
    platform::keepOwnWindowReadable();
    return 1;
}
