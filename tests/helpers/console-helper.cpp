// A Windows helper for the tests, for the console of a running program, which it finds by its
// executable's file name ("MAWQUIZ.exe") and attaches to.
//   console_helper <exe>          prints what the console shows
//   console_helper <exe> <keys>   puts <keys> into the console's input, all at once, as key
//                                 presses typed ahead; "\r" stands for Enter
//   console_helper <exe> --close <folder>
//                                 sends the program the event of its console window closing,
//                                 when the file "close" appears in <folder> (see sendCloseEvent)
// The screen buffer is read as UTF-16, the console's own characters whatever its code page.
// Output, in UTF-8, on its own standard output:
//   <width> <height> <cursor column> <cursor row>
// and then the rows of the buffer from the top to the cursor's row, one a line, without the
// blanks at their ends. Exit status 3 when no such process runs, 4 when its console cannot be
// attached, read or written, or the close event cannot be sent.
#include <windows.h>
// These need the declarations of windows.h first.
#include <psapi.h>
#include <tlhelp32.h>

#include <string>
#include <string_view>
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

// The address of `name`, exported by `module`, in the process `target`, which has that module
// loaded too: the same offset from the module's base as here. Null when either lacks it.
LPTHREAD_START_ROUTINE remoteEntry(HANDLE target, const wchar_t* module, const char* name) {
    const HMODULE own = LoadLibraryW(module);
    // Through void (*)(): GetProcAddress gives every function one type.
    const auto local = reinterpret_cast<const char*>(
        reinterpret_cast<void (*)()>(own != nullptr ? GetProcAddress(own, name) : nullptr));
    HMODULE modules[512];
    DWORD size = 0;
    if (local == nullptr || !K32EnumProcessModules(target, modules, sizeof modules, &size)) {
        return nullptr;
    }
    for (DWORD i = 0; i < size / sizeof modules[0] && i < std::size(modules); ++i) {
        wchar_t loaded[MAX_PATH];
        if (K32GetModuleBaseNameW(target, modules[i], loaded, MAX_PATH) > 0 &&
            lstrcmpiW(loaded, module) == 0) {
            const char* remote = reinterpret_cast<const char*>(modules[i]) +
                                 (local - reinterpret_cast<const char*>(own));
            return reinterpret_cast<LPTHREAD_START_ROUTINE>(
                reinterpret_cast<void (*)()>(const_cast<char*>(remote)));
        }
    }
    return nullptr;
}

bool fileExists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool makeFile(const std::string& path) {
    const HANDLE file =
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    return file != INVALID_HANDLE_VALUE && CloseHandle(file);
}

// What Windows does in a console's process when its window is closed: a thread of the process
// is started at kernel32's CtrlRoutine, which calls the console's handlers with
// CTRL_CLOSE_EVENT. Wine 8 sends no such event (it ends the console's processes at once), so
// this does it. Wine starts a thread in another process only through a thread of that process
// that waits in Wine's server, and the program's one thread may be held elsewhere (in a flush
// that the test stretches): first a spare thread is started there, which waits for window
// messages and so serves that request. Then "ready" is made in `folder`; once "close" appears
// there (within a minute), the event is sent, and "sent" is made once its thread has started.
// The program's modules are looked up first, in its memory, which Wine's server reads through
// ptrace: a tracer attached to the program before "ready" would make that fail.
bool sendCloseEvent(DWORD process, const char* folder) {
    const std::string files = std::string(folder) + "\\";
    const HANDLE target = OpenProcess(PROCESS_ALL_ACCESS, FALSE, process);
    const LPTHREAD_START_ROUTINE waitMessage = remoteEntry(target, L"user32.dll", "WaitMessage");
    const LPTHREAD_START_ROUTINE ctrlRoutine =
        remoteEntry(target, L"kernelbase.dll", "CtrlRoutine");
    if (target == nullptr || waitMessage == nullptr || ctrlRoutine == nullptr) {
        return false;
    }
    const HANDLE spare = CreateRemoteThread(target, nullptr, 0, waitMessage, nullptr, 0, nullptr);
    if (spare == nullptr || !makeFile(files + "ready")) {
        return false;
    }
    for (int wait = 0; wait < 6000 && !fileExists(files + "close"); ++wait) {
        Sleep(10);
    }
    const HANDLE closing =
        fileExists(files + "close")
            ? CreateRemoteThread(target, nullptr, 0, ctrlRoutine,
                                 reinterpret_cast<void*>(CTRL_CLOSE_EVENT), 0, nullptr)
            : nullptr;
    return closing != nullptr && makeFile(files + "sent");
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
    const bool closing = argc == 4 && std::string_view(argv[2]) == "--close";
    if (argc != 2 && argc != 3 && !closing) {
        return 2;
    }
    // Our own standard output, taken before the console of the other program replaces it.
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    const DWORD process = processNamed(argv[1]);
    if (process == 0) {
        return 3;
    }
    if (closing) {
        return sendCloseEvent(process, argv[3]) ? 0 : 4;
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
