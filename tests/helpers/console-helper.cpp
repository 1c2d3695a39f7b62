// A Windows helper for the tests, for the console of a running program, which it finds by its
// executable's file name ("MAWQUIZ.exe") and attaches to.
//   console_helper <exe>          prints what the console shows
//   console_helper <exe> <keys>   puts <keys> into the console's input, all at once, as key
//                                 presses typed ahead; "\r" stands for Enter
// The screen buffer is read as UTF-16, the console's own characters whatever its code page.
// Output, in UTF-8, on its own standard output:
//   <width> <height> <cursor column> <cursor row>
// and then the rows of the buffer from the top to the cursor's row, one a line, without the
// blanks at their ends. Exit status 3 when no such process runs, 4 when its console cannot be
// attached, read or written.
#include <windows.h>
// tlhelp32.h needs the declarations of windows.h first.
#include <tlhelp32.h>

#include <string>
#include <vector>

namespace {

DWORD processNamed(const char* fileName) {
    DWORD found = 0;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return 0;
    }
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot, &entry); more;
         more = Process32Next(snapshot, &entry)) {
        if (lstrcmpiA(entry.szExeFile, fileName) == 0) {
            found = entry.th32ProcessID;
        }
    }
    CloseHandle(snapshot);
    return found;
}

std::string utf8(const wchar_t* text, DWORD units) {
    const int size = static_cast<int>(units);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, size, nullptr, 0, nullptr, nullptr);
    std::string converted(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, size, converted.data(), bytes, nullptr, nullptr);
    return converted;
}

// Each character of `keys` as a key press and release; "\r" is Enter.
bool typeAhead(const char* keys) {
    const HANDLE input =
        CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (input == INVALID_HANDLE_VALUE) {
        return false;
    }
    std::vector<INPUT_RECORD> events;
    for (std::string rest = keys; !rest.empty();) {
        WCHAR key = static_cast<WCHAR>(rest.front());
        std::size_t used = 1;
        if (rest.starts_with("\\r")) {
            key = L'\r';
            used = 2;
        }
        rest.erase(0, used);
        for (const BOOL down : {TRUE, FALSE}) {
            INPUT_RECORD event{};
            event.EventType = KEY_EVENT;
            event.Event.KeyEvent.bKeyDown = down;
            event.Event.KeyEvent.wRepeatCount = 1;
            event.Event.KeyEvent.wVirtualKeyCode =
                key == L'\r' ? VK_RETURN : static_cast<WORD>(VkKeyScanW(key) & 0xff);
            event.Event.KeyEvent.uChar.UnicodeChar = key;
            events.push_back(event);
        }
    }
    DWORD written = 0;
    const BOOL done =
        WriteConsoleInputW(input, events.data(), static_cast<DWORD>(events.size()), &written);
    CloseHandle(input);
    return done && written == events.size();
}

}  // namespace

// The text of the attached console: a line "<width> <height> <cursor x> <cursor y>", then
// its rows from the top to the cursor's, blanks at their ends dropped. False when it could not
// be read.
bool readConsole(std::string& text) {
    const HANDLE screen =
        CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (screen == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(screen, &info) ||
        info.dwSize.X <= 0) {
        return false;
    }
    text = std::to_string(info.dwSize.X) + " " + std::to_string(info.dwSize.Y) + " " +
           std::to_string(info.dwCursorPosition.X) + " " + std::to_string(info.dwCursorPosition.Y) +
           "\n";
    std::vector<wchar_t> row(static_cast<std::size_t>(info.dwSize.X));
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
        DWORD read = 0;
        if (!ReadConsoleOutputCharacterW(screen, row.data(), static_cast<DWORD>(row.size()),
                                         COORD{0, y}, &read)) {
            CloseHandle(screen);
            return false;
        }
        std::string line = utf8(row.data(), read);
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        text += line + "\n";
    }
    CloseHandle(screen);
    return true;
}

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        return 2;
    }
    // Our own standard output, taken before the console of the other program replaces it.
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    const DWORD process = processNamed(argv[1]);
    if (process == 0) {
        return 3;
    }
    FreeConsole();
    if (!AttachConsole(process)) {
        return 4;
    }
    std::string text;
    const bool done = argc == 3 ? typeAhead(argv[2]) : readConsole(text);
    FreeConsole();
    if (!done) {
        return 4;
    }
    DWORD written = 0;
    WriteFile(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    return 0;
}
