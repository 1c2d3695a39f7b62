// MAWQUIZ_PART2: the follow-up to the quiz. It greets the user by logon name and asks how the
// quiz went: "yes" opens a video in the web browser (or, when no browser can be started, says
// so and gives the address), "no" leaves a note on the desktop, and any other answer ends the
// program with an error. In a console window of its own, the window stays
// open until Enter after the last line, so that the user can read it.
#include <cstdint>
#include <iomanip>
#include <iostream>
#include <string>

#include "platform.h"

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

    // The name goes out in its own characters, whatever the console's code page.
    std::cout << "Hello, ";
    platform::writeOutput(username);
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
