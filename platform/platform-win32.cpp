// Windows implementation of the platform layer: the Windows shell (shell32) starts programs,
// opens web addresses and knows the desktop folder, the system services (advapi32) give the
// logon name, and the console takes UTF-16 text. Everything goes through the wide (UTF-16)
// calls, so that names and folders outside the ANSI code page work as they are. Before either
// program's main runs, the search for DLLs is limited to the system folder.
#include "platform.h"

#include <windows.h>
// These need the declarations of windows.h first.
#include <lmcons.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <iostream>

namespace platform {
namespace {

// The programs are run from Downloads and other folders where files land unasked. A DLL that is
// loaded by bare name while they run (the shell loads several: uxtheme.dll, for one) would be
// looked for in the executable's folder and the working directory first, so a DLL planted there
// would run inside the program. From here on, bare names are looked for in the system folder
// only. This runs as the first constructor of the program, before main and before anything that
// could load a DLL.
//
// SetDefaultDllDirectories came to Windows 7 with update KB2533623 and is looked up, so that the
// programs still start without it; there, at least the working directory leaves the search.
[[gnu::constructor(101)]] void limitDllSearchToSystemFolder() {
    using SetDefaultDllDirectoriesCall = BOOL(WINAPI*)(DWORD);
    const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
    // Through void (*)(): GetProcAddress gives every function one type.
    const auto setDefaultDllDirectories =
        kernel32 == nullptr
            ? nullptr
            : reinterpret_cast<SetDefaultDllDirectoriesCall>(reinterpret_cast<void (*)()>(
                  GetProcAddress(kernel32, "SetDefaultDllDirectories")));
    if (setDefaultDllDirectories == nullptr ||
        !setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        SetDllDirectoryW(L"");
    }
}

std::wstring widen(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), units);
    return wide;
}

std::string narrow(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, utf8.data(), bytes, nullptr, nullptr);
    return utf8;
}

void flushStandardStreams() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
}

// The shell may hand the work to COM objects (shell extensions, the handlers of web
// addresses), so ShellExecute wants COM set up on the calling thread: apartment-threaded, with
// OLE1 DDE turned off.
// True when the shell started what opens `file`.
bool shellOpen(const std::wstring& file, int show) {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const HINSTANCE started = ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, show);
    if (SUCCEEDED(com)) {
        CoUninitialize();
    }
    // Values above 32 stand for success.
    return reinterpret_cast<INT_PTR>(started) > 32;
}

// True when `handle` is a console, not a pipe or a file.
bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

}  // namespace

void shareInputWithSuccessor() {
    // The follow-up is a process of its own that reads the console itself; nothing to hand on.
}

void startBesideSelf(const char* programName) {
    std::wstring self(MAX_PATH, L'\0');
    DWORD length = 0;
    // Paths may be longer than MAX_PATH; the call says so by filling the whole buffer.
    for (int attempt = 0; attempt < 8; ++attempt) {
        length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
        if (length == 0 || length < self.size()) {
            break;
        }
        self.resize(self.size() * 2);
    }
    if (length == 0 || length >= self.size()) {
        return;
    }
    self.resize(length);
    const std::size_t separator = self.find_last_of(L"\\/");
    if (separator == std::wstring::npos) {
        return;
    }
    const std::wstring path = self.substr(0, separator + 1) + widen(programName) + L".exe";

    flushStandardStreams();
    shellOpen(path, SW_SHOWDEFAULT);
}

bool userName(char* buffer, std::uint32_t* length) {
    wchar_t name[UNLEN + 1];
    DWORD units = UNLEN + 1;
    if (GetUserNameW(name, &units) == 0 || name[0] == L'\0') {
        return false;
    }
    // The wide name, its zero included, in UTF-8; fails when `buffer` is too small.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, name, -1, buffer, static_cast<int>(*length),
                                          nullptr, nullptr);
    if (bytes <= 0) {
        return false;
    }
    *length = static_cast<std::uint32_t>(bytes);
    return true;
}

void writeOutput(std::string_view text) {
    std::cout.flush();
    std::fflush(stdout);
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (isConsole(output)) {
        // The console's code page (437, 850, ...) plays no part in UTF-16, and stays as it is.
        const std::wstring wide = widen(text);
        DWORD written = 0;
        WriteConsoleW(output, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
}

bool openWebAddress(const std::string& address) {
    return shellOpen(widen(address), SW_SHOWNORMAL);
}

std::string desktopFilePath(const std::string& fileName) {
    // The known folder follows redirection (OneDrive's folder backup, a policy), profiles not
    // named after the logon name and other drives. Without KF_FLAG_CREATE nothing is created;
    // a desktop that does not exist is an error.
    PWSTR folder = nullptr;
    const HRESULT found = SHGetKnownFolderPath(FOLDERID_Desktop, 0, nullptr, &folder);
    std::wstring desktop = SUCCEEDED(found) && folder != nullptr ? folder : L"";
    CoTaskMemFree(folder);
    if (desktop.empty()) {
        return {};
    }
    const DWORD attributes = GetFileAttributesW(desktop.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return {};
    }
    if (desktop.back() != L'\\') {
        desktop += L'\\';
    }
    return narrow(desktop) + fileName;
}

void openFile(std::ofstream& file, const std::string& path, std::ios::openmode mode) {
    file.open(widen(path).c_str(), mode);
}

void keepOwnWindowReadable() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!isConsole(input) || !isConsole(output)) {
        return;
    }
    // A console that a shell or another program shares stays open after this program ends.
    DWORD processes[2];
    if (GetConsoleProcessList(processes, 2) != 1) {
        return;
    }
    flushStandardStreams();
    constexpr std::wstring_view kPrompt = L"Press Enter to close this window...";
    DWORD written = 0;
    WriteConsoleW(output, kPrompt.data(), static_cast<DWORD>(kPrompt.size()), &written, nullptr);

    // What was typed before the prompt (the rest of the answer's line) is not that Enter. The
    // console reads a line at a time: the read ends with the Enter that ends the line.
    FlushConsoleInputBuffer(input);
    wchar_t line[128];
    DWORD read = 0;
    while (ReadConsoleW(input, line, static_cast<DWORD>(std::size(line)), &read, nullptr) &&
           read > 0) {
        if (std::wstring_view(line, read).find_first_of(L"\r\n") != std::wstring_view::npos) {
            break;
        }
    }
}

}  // namespace platform
