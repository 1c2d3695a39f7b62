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

#include <algorithm>
#include <atomic>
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

// ---- Saving a file: the steps of replaceFile ----

// A folder at the name cannot be replaced by a file, and a read-only file is not replaced
// either: it could not be saved over. Anything else at the name is replaced.
bool replaceable(const std::wstring& target) {
    const DWORD existing = GetFileAttributesW(target.c_str());
    return existing == INVALID_FILE_ATTRIBUTES ||
           (existing & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
}

// The console's controls during a save: set when a Ctrl+C or Ctrl+Break came, which then ends
// the run once the save is over; and signalled when the save is over, for a closing console
// window to wait for. The handler runs on a thread of its own, which the console starts.
std::atomic<bool> controlHeld{false};
HANDLE saveOver = nullptr;

// Windows ends the process when a handler for a closing window, a logoff or a shutdown
// returns, and at the latest a few seconds (5 by default) after the event: the wait stays
// within that.
BOOL WINAPI holdControlForSave(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        controlHeld = true;
        return TRUE;
    }
    WaitForSingleObject(saveOver, 4500);
    return FALSE;
}

void holdConsoleControl() {
    controlHeld = false;
    if (saveOver == nullptr) {
        saveOver = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    } else {
        ResetEvent(saveOver);  // GCOVR_EXCL_LINE: the follow-up saves once a run
    }
    SetConsoleCtrlHandler(holdControlForSave, TRUE);
}

// The save is over: a closing window may close, and a Ctrl+C or Ctrl+Break that came meanwhile
// ends the run as the console's own handler would have.
void releaseConsoleControl() {
    if (saveOver != nullptr) {
        SetEvent(saveOver);
    }
    SetConsoleCtrlHandler(holdControlForSave, FALSE);
    if (controlHeld) {
        ExitProcess(STATUS_CONTROL_C_EXIT);
    }
}

// The new file of the save under way, while it is open or lies under its own name.
struct NewFile {
    std::wstring partial;
    HANDLE file = INVALID_HANDLE_VALUE;
};
NewFile newFile;

// Under Wine a SIGQUIT ends the thread that it meets with status 0, and the process with it when
// that was the last one: a run whose save it cut short would end as if it had saved. A watcher
// on a thread of its own outlives the save's thread. When that thread ends before the save is
// over, the watcher removes the new file, so that the old one stays as it was, and ends the run
// with 131, as a shell shows a run that SIGQUIT ended.
constexpr UINT kSaveCutShort = 128 + 3;

DWORD WINAPI watchSave(void* saver) {
    const HANDLE ends[] = {saveOver, saver};
    if (WaitForMultipleObjects(2, ends, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
        if (newFile.file != INVALID_HANDLE_VALUE) {
            CloseHandle(newFile.file);
        }
        if (!newFile.partial.empty()) {
            DeleteFileW(newFile.partial.c_str());
        }
        ExitProcess(kSaveCutShort);
    }
    return 0;
}

// The watcher of the save; none where it cannot be started.
struct SaveWatch {
    HANDLE saver = nullptr;
    HANDLE watcher = nullptr;
};

SaveWatch watchThisSave() {
    SaveWatch watch;
    watch.saver = OpenThread(SYNCHRONIZE, FALSE, GetCurrentThreadId());
    if (watch.saver != nullptr && saveOver != nullptr) {
        watch.watcher = CreateThread(nullptr, 0, watchSave, watch.saver, 0, nullptr);
    }
    return watch;
}

// The save is over, and saveOver is set: the watcher ends.
void endWatch(const SaveWatch& watch) {
    if (watch.watcher != nullptr) {
        WaitForSingleObject(watch.watcher, INFINITE);
        CloseHandle(watch.watcher);
    }
    if (watch.saver != nullptr) {
        CloseHandle(watch.saver);
    }
}

// The new file beside the old one, under a name of its own (".<name>.<pid>-<stamp>-<n>"), made
// exclusively (CREATE_NEW): never an existing file, never through a link. It inherits the
// folder's permissions, as any new file there does. INVALID_HANDLE_VALUE when it cannot be made.
HANDLE makeNewFile(const std::wstring& directory, const std::string& fileName,
                   std::wstring& partial) {
    const std::wstring stamp =
        std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64());
    for (int attempt = 0; attempt < 100; ++attempt) {
        partial =
            directory + L"." + widen(fileName) + L"." + stamp + L"-" + std::to_wstring(attempt);
        const HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        // GCOVR_EXCL_START: as root under Wine, which no fence holds, no folder refuses a file
        if (file != INVALID_HANDLE_VALUE ||
            (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)) {
            return file;
        }
    }
    return INVALID_HANDLE_VALUE;
    // GCOVR_EXCL_STOP
}

// A Windows text file: each line ends in CR LF.
std::string windowsText(std::string_view text) {
    std::string content;
    for (const char c : text) {
        if (c == '\n') {
            content += '\r';
        }
        content += c;
    }
    return content;
}

// Writes the whole content, flushes it to the disk and closes the file. False on any failure.
bool writeOut(HANDLE file, std::string_view content) {
    bool written = true;
    while (written && !content.empty()) {
        DWORD wrote = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1U << 20));
        written = WriteFile(file, content.data(), chunk, &wrote, nullptr) != FALSE && wrote > 0;
        content.remove_prefix(wrote);
    }
    written = written && FlushFileBuffers(file) != FALSE;
    return CloseHandle(file) != FALSE && written;
}

// The new file takes the name in one step: the name holds the old text or the new, whole.
bool putInPlace(const std::wstring& partial, const std::wstring& target) {
    return MoveFileExW(partial.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

// Writes `text` into a new file in `directory` that then takes the place of `target`; on any
// failure the new file is removed and the old one stays as it was.
FileSave saveInto(const std::wstring& directory, const std::string& fileName,
                  const std::wstring& target, std::string_view text) {
    std::wstring partial;
    const HANDLE file = makeNewFile(directory, fileName, partial);
    if (file == INVALID_HANDLE_VALUE) {
        return FileSave::notCreated;  // GCOVR_EXCL_LINE: see makeNewFile
    }
    newFile = {partial, file};
    const bool written = writeOut(file, windowsText(text));
    newFile.file = INVALID_HANDLE_VALUE;
    if (written && putInPlace(partial, target)) {
        return FileSave::saved;
    }
    DeleteFileW(partial.c_str());
    return FileSave::notWritten;
}

}  // namespace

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

FileSave replaceFile(const std::string& folder, const std::string& fileName,
                     std::string_view text) {
    std::wstring directory = widen(folder);
    if (!directory.empty() && directory.back() != L'\\' && directory.back() != L'/') {
        directory += L'\\';
    }
    const std::wstring target = directory + widen(fileName);
    if (!replaceable(target)) {
        return FileSave::notCreated;
    }
    holdConsoleControl();
    const SaveWatch watch = watchThisSave();
    const FileSave saved = saveInto(directory, fileName, target, text);
    newFile = {};
    if (saveOver != nullptr) {
        SetEvent(saveOver);
    }
    endWatch(watch);
    releaseConsoleControl();
    return saved;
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
