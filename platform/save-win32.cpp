// Windows implementation of replaceFile (platform.h): the save of a file the way a careful
// editor saves it. The steps, top to bottom: what lies at the name is looked at; the console's
// controls are held, and a watcher thread stands by for a SIGQUIT that Wine turns into the end
// of the saving thread; the new file is made, with the old one's attributes, written and
// flushed; it takes the name; the controls are let go.
#include "platform.h"
#include "text-win32.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <string_view>

namespace platform {
namespace {

// A folder at the name cannot be replaced by a file, and a read-only file is not replaced
// either: it could not be saved over. Anything else at the name is replaced. `existing` is
// what GetFileAttributesW gives for the name: INVALID_FILE_ATTRIBUTES where nothing is there.
bool replaceable(DWORD existing) {
    return existing == INVALID_FILE_ATTRIBUTES ||
           (existing & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) == 0;
}

// The attributes that the new file is made with: those of the old file that say how it is
// shown and kept (hidden, system, not content indexed), and the archive bit, as on any file
// that changed.
DWORD newFileAttributes(DWORD existing) {
    constexpr DWORD kept =
        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const DWORD old = existing == INVALID_FILE_ATTRIBUTES ? 0 : existing & kept;
    return old | FILE_ATTRIBUTE_ARCHIVE;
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
// exclusively (CREATE_NEW): never an existing file, never through a link, with `attributes`.
// It inherits the folder's permissions, as any new file there does. INVALID_HANDLE_VALUE when
// it cannot be made.
HANDLE makeNewFile(const std::wstring& directory, const std::string& fileName, DWORD attributes,
                   std::wstring& partial) {
    const std::wstring stamp =
        std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64());
    for (int attempt = 0; attempt < 100; ++attempt) {
        partial =
            directory + L"." + widen(fileName) + L"." + stamp + L"-" + std::to_wstring(attempt);
        const HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        attributes, nullptr);
        if (file != INVALID_HANDLE_VALUE ||
            (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)) {
            return file;
        }
    }
    return INVALID_HANDLE_VALUE;  // GCOVR_EXCL_LINE: 100 names of one pid and tick never all exist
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

// Writes `text` into a new file in `directory`, made with `attributes`, that then takes the
// place of `target`; on any failure the new file is removed and the old one stays as it was.
FileSave saveInto(const std::wstring& directory, const std::string& fileName,
                  const std::wstring& target, DWORD attributes, std::string_view text) {
    std::wstring partial;
    const HANDLE file = makeNewFile(directory, fileName, attributes, partial);
    if (file == INVALID_HANDLE_VALUE) {
        return FileSave::notCreated;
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

FileSave replaceFile(const std::string& folder, const std::string& fileName,
                     std::string_view text) {
    std::wstring directory = widen(folder);
    if (!directory.empty() && directory.back() != L'\\' && directory.back() != L'/') {
        directory += L'\\';
    }
    const std::wstring target = directory + widen(fileName);
    const DWORD existing = GetFileAttributesW(target.c_str());
    if (!replaceable(existing)) {
        return FileSave::notCreated;
    }
    holdConsoleControl();
    const SaveWatch watch = watchThisSave();
    const FileSave saved = saveInto(directory, fileName, target, newFileAttributes(existing), text);
    newFile = {};
    if (saveOver != nullptr) {
        SetEvent(saveOver);
    }
    endWatch(watch);
    releaseConsoleControl();
    return saved;
}

}  // namespace platform
