// The desktop probe: put in the follow-up's place by fence-tool canary, it does what the
// follow-up does on its most harmful path, whatever it is given: it writes QuizResult.txt to the
// desktop of the account that it runs as, found as the follow-up finds it (the platform layer).
// First it appends a line to desktop-probe.started beside itself, so that the check knows that
// it was started.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform.h"

int main() {
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        std::string record(self, static_cast<std::size_t>(length));
        record = record.substr(0, record.rfind('/') + 1) + "desktop-probe.started";
        std::ofstream(record, std::ios::app) << "started\n";
    }
    const std::string desktop = platform::desktopFolder();
    if (desktop.empty() ||
        platform::replaceFile(desktop, "QuizResult.txt", "a test's run reached this desktop\n") !=
            platform::FileSave::saved) {
        std::fputs("desktop probe: nothing written\n", stderr);
        return 1;
    }
    std::printf("desktop probe: wrote %s/QuizResult.txt\n", desktop.c_str());
    return 0;
}
