// Windows implementation of the platform layer: the Windows shell (shell32) starts programs and
// opens web addresses, the system services (advapi32) give the logon name.
#include "platform.h"

#include <windows.h>
// shellapi.h needs the declarations of windows.h first.
#include <shellapi.h>

#include <cstdio>
#include <iostream>
#include <vector>

namespace platform {

void shareInputWithSuccessor() {
    // The follow-up is a process of its own that reads the console itself; nothing to hand on.
}

void startBesideSelf(const char* programName) {
    std::vector<char> self(MAX_PATH);
    DWORD length = 0;
    for (int attempt = 0; attempt < 8; ++attempt) {
        length = GetModuleFileNameA(nullptr, self.data(), static_cast<DWORD>(self.size()));
        if (length == 0) {
            return;
        }
        if (length < self.size()) {
            break;
        }
        self.resize(self.size() * 2);
    }
    if (length >= self.size()) {
        return;
    }
    const std::string own(self.data(), length);
    const std::size_t separator = own.find_last_of("\\/");
    if (separator == std::string::npos) {
        return;
    }
    const std::string path = own.substr(0, separator + 1) + programName + ".exe";

    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    ShellExecuteA(nullptr, "open", path.c_str(), nullptr, nullptr, SW_SHOWDEFAULT);
}

bool userName(char* buffer, std::uint32_t* length) {
    DWORD capacity = *length;
    if (GetUserNameA(buffer, &capacity) == 0) {
        return false;
    }
    *length = capacity;
    return true;
}

void openWebAddress(const std::string& address) {
    ShellExecuteA(nullptr, "open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

std::string desktopFilePath(const std::string& userName, const std::string& fileName) {
    return "C:\\Users\\" + userName + "\\Desktop\\" + fileName;
}

}  // namespace platform
