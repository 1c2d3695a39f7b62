// Windows implementation of the platform layer: the Windows shell (shell32) starts programs,
// opens web addresses and knows the desktop folder, the system services (advapi32) give the
// logon name, and the console takes UTF-16 text. The save of the result file (replaceFile) has a
// file of its own, save-win32.cpp. Everything goes through the wide (UTF-16)
// calls, so that names and folders outside the ANSI code page work as they are. Before either
// program's main runs, the search for DLLs is limited to the system folder.
#include "platform.h"
#include "text-win32.h"

#include <windows.h>
// These need the declarations of windows.h first.
#include <lmcons.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <iostream>
#include <string>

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
        SetDllDirectoryW(L"");  // GCOVR_EXCL_LINE: Wine has SetDefaultDllDirectories
    }
}

std::string narrow(std::wstring_view text) {
    if (text.empty()) {
        return {};  // GCOVR_EXCL_LINE: no caller narrows an empty text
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

// Why ShellExecuteEx failed, as a system error code. The shell gives the cause in hInstApp, an
// SE_ERR_ value; its last error is not always that cause, since the shell's own error dialog
// may set another on the way (Wine's, where no dialog can be shown, leaves
// ERROR_INVALID_WINDOW_HANDLE). A security prompt that the user cancelled shows in the last
// error alone. Never ERROR_SUCCESS: a failure with no code is still a failure.
DWORD launchError(const SHELLEXECUTEINFOW& launch, DWORD lastError) {
    const auto cause = reinterpret_cast<INT_PTR>(launch.hInstApp);
    if (lastError == ERROR_CANCELLED) {
        return lastError;  // GCOVR_EXCL_LINE: Wine's shell has no security prompt to cancel
    }
    // GCOVR_EXCL_START: causes that Wine's shell never gives for a missing handler or file
    switch (cause) {
        case 0:
        case SE_ERR_OOM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case SE_ERR_SHARE:
            return ERROR_SHARING_VIOLATION;
        case SE_ERR_ASSOCINCOMPLETE:
        case SE_ERR_NOASSOC:
            return ERROR_NO_ASSOCIATION;
        case SE_ERR_DDETIMEOUT:
        case SE_ERR_DDEFAIL:
        case SE_ERR_DDEBUSY:
            return ERROR_DDE_FAIL;
        case SE_ERR_DLLNOTFOUND:
            return ERROR_DLL_NOT_FOUND;
        default:
            break;
    }
    // GCOVR_EXCL_STOP
    // The lower causes are system error codes themselves (SE_ERR_FNF is ERROR_FILE_NOT_FOUND).
    if (cause > 0 && cause < SE_ERR_SHARE) {
        return static_cast<DWORD>(cause);
    }
    return lastError != ERROR_SUCCESS ? lastError : ERROR_GEN_FAILURE;  // GCOVR_EXCL_LINE: as above
}

// Asks the shell to open `file` (a program or a web address) and waits until the shell has
// handed it over, though not for what it started to end. The shell may pass the work to COM
// objects (shell extensions, the handlers of web addresses) or to DDE, which ShellExecuteEx
// wants COM set up for on the calling thread: apartment-threaded, with OLE1 DDE turned off.
// SEE_MASK_NOASYNC, because both programs end right after the call: without it such a hand-over
// may still be under way when the process ends, and be lost. The shell's own dialogs stay on
// (the security prompt for a downloaded program among them). ERROR_SUCCESS when the shell
// started what opens `file`, else the error code that the shell gave.
DWORD shellOpen(const std::wstring& file, int show) {
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW launch{};
    launch.cbSize = sizeof launch;
    launch.fMask = SEE_MASK_NOASYNC;
    launch.lpVerb = L"open";
    launch.lpFile = file.c_str();
    launch.nShow = show;
    const bool started = ShellExecuteExW(&launch) != FALSE;
    // Taken before COM is let go, which may set another last error.
    const DWORD error = started ? ERROR_SUCCESS : launchError(launch, GetLastError());
    if (SUCCEEDED(com)) {
        CoUninitialize();
    }
    return error;
}

// The system's message for the error code `error`, in UTF-8, without the line end that the
// system puts behind it; the code itself when the system has no message for it.
std::string systemMessage(DWORD error) {
    wchar_t* message = nullptr;
    const DWORD units = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::wstring_view text(message != nullptr ? message : L"", message != nullptr ? units : 0);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n')) {
        text.remove_suffix(1);
    }
    std::string utf8 = text.empty() ? "error " + std::to_string(error) : narrow(text);
    LocalFree(message);
    return utf8;
}

// True when `handle` is a console, not a pipe or a file.
bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

}  // namespace

std::wstring widen(std::string_view text) {
    if (text.empty()) {
        return {};  // GCOVR_EXCL_LINE: no caller widens an empty text
    }
    const int size = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), units);
    return wide;
}

void shareInputWithSuccessor() {
    // The follow-up is a process of its own that reads the console itself; nothing to hand on.
}

bool startBesideSelf(const char* programName, std::string* reason) {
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
    // GCOVR_EXCL_START: the own path is always had, and within 8 doublings of MAX_PATH
    if (length == 0 || length >= self.size()) {
        *reason = systemMessage(length == 0 ? GetLastError() : ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    // GCOVR_EXCL_STOP
    self.resize(length);
    const std::size_t separator = self.find_last_of(L"\\/");
    // GCOVR_EXCL_START: a module's path always holds a folder
    if (separator == std::wstring::npos) {
        *reason = systemMessage(ERROR_BAD_PATHNAME);
        return false;
    }
    // GCOVR_EXCL_STOP
    const std::wstring path = self.substr(0, separator + 1) + widen(programName) + L".exe";

    flushStandardStreams();
    const DWORD error = shellOpen(path, SW_SHOWDEFAULT);
    if (error != ERROR_SUCCESS) {
        *reason = systemMessage(error);
        return false;
    }
    return true;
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
        return false;  // GCOVR_EXCL_LINE: the callers' buffer holds any UNLEN name in UTF-8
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
    return shellOpen(widen(address), SW_SHOWNORMAL) == ERROR_SUCCESS;
}

std::string desktopFolder() {
    // The known folder follows redirection (OneDrive's folder backup, a policy), profiles not
    // named after the logon name and other drives. Without KF_FLAG_CREATE nothing is created;
    // a desktop that does not exist is an error.
    PWSTR folder = nullptr;
    const HRESULT found = SHGetKnownFolderPath(FOLDERID_Desktop, 0, nullptr, &folder);
    const std::wstring desktop = SUCCEEDED(found) && folder != nullptr ? folder : L"";
    CoTaskMemFree(folder);
    if (desktop.empty()) {
        return {};
    }
    const DWORD attributes = GetFileAttributesW(desktop.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return {};  // GCOVR_EXCL_LINE: Wine's lookup above fails for a desktop that is missing
    }
    return narrow(desktop);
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
