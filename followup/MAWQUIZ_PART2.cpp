// MAWQUIZ_PART2: the follow-up to the quiz. It greets the user by logon name and asks how the
// quiz went: "yes" opens a video in the web browser, "no" leaves a note on the desktop, and any
// other answer ends the program with an error.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>

#include "platform.h"

int main() {
    constexpr std::int32_t MAX_USERNAME_LENGTH = 256;
    char username[MAX_USERNAME_LENGTH];
    std::uint32_t username_len = MAX_USERNAME_LENGTH;
    if (!platform::userName(username, &username_len)) {
        std::cerr << "Error getting username." << std::endl;
        return 1;
    }

    std::cout << "Hello, " << username << "!" << std::endl;
    std::cout << "Did you do well on the quiz? Be honest (Type 'yes' or 'no'): ";

    // One word; if none can be read (the input ended), the answer stays empty.
    std::string answer;
    std::cin >> answer;

    if (answer == "yes") {
        // MAWQUIZ_VIDEO_HOST, the host that serves the video, is set when the program is built.
        const std::string url =
            "https://" MAWQUIZ_VIDEO_HOST "/neonorchard/crowdloft/videos/YAY.mp4";
        platform::openWebAddress(url);
        return 0;
    }

    if (answer == "no") {
        const std::string filePath = platform::desktopFilePath(username, "QuizResult.txt");
        std::ofstream outFile(filePath, std::ios::out | std::ios::trunc);
        if (!outFile.is_open()) {
            std::cerr << "Error creating the quiz result file. Exiting." << std::endl;
            return 1;
        }
        outFile << "you fucking suck dude\n";
        outFile.close();
        // A full disk shows only here, when the buffered line is written out on closing.
        if (outFile.fail()) {
            std::cerr << "Error writing the quiz result file. Exiting." << std::endl;
            return 1;
        }
        std::cout << "Check your desktop." << std::endl;
        return 0;
    }

    std::cerr << "Invalid answer. Exiting." << std::endl;
    return 1;
}
