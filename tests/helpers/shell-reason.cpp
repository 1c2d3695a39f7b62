// A Windows helper for the tests: what the system under test says, in its own words, so that the
// tests expect those words rather than one Wine version's.
//   shell-reason message <code>  prints the system's message for the error code <code>
//                                (FormatMessage), UTF-8, without the line end behind it;
//   shell-reason open <folder> <name>
//                                asks the shell to open the file <name> in <folder>, as a
//                                program hands the shell a program to start, and prints the
//                                cause that the shell gave for not starting it
//                                (SHELLEXECUTEINFO's hInstApp, whose lower values are system
//                                error codes) on one line, then its message. The file's path
//                                comes in two parts so that no argument is the path of a
//                                program that the run would start: the shell is asked for one
//                                that it does not start.
//   shell-reason attributes <file> [<attributes>]
//                                sets the attributes of <file> (SetFileAttributesW) to
//                                <attributes>, a hexadecimal number, where they are given, and
//                                then prints them as the system gives them
//                                (GetFileAttributesW), as "0x" and hexadecimal digits.
// Exit status 0 when it printed them, 1 when the system has no message for the code or no
// attributes of the file, 2 for other arguments, 3 when the shell did start <file>.
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

void write(const std::string& text) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
}

std::string utf8(const wchar_t* text, int units) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, units, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, units, result.data(), bytes, nullptr, nullptr);
    return result;
}

// The system's message for `code`, without its line end; empty when it has none.
std::string messageOf(DWORD code) {
    wchar_t* message = nullptr;
    const DWORD units = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::wstring text(message != nullptr ? message : L"", message != nullptr ? units : 0);
    LocalFree(message);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n')) {
        text.pop_back();
    }
    return utf8(text.c_str(), static_cast<int>(text.size()));
}

int printMessage(DWORD code) {
    const std::string message = messageOf(code);
    if (message.empty()) {
        return 1;
    }
    write(message);
    return 0;
}

int open(const std::wstring& file) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW launch{};
    launch.cbSize = sizeof launch;
    launch.fMask = SEE_MASK_NOASYNC;
    launch.lpVerb = L"open";
    launch.lpFile = file.c_str();
    launch.nShow = SW_SHOWDEFAULT;
    if (ShellExecuteExW(&launch) != FALSE) {
        return 3;
    }
    const auto cause = static_cast<DWORD>(reinterpret_cast<INT_PTR>(launch.hInstApp));
    write(std::to_string(cause) + "\n");
    return printMessage(cause);
}

int attributes(const wchar_t* file, const wchar_t* set) {
    if (set != nullptr) {
        wchar_t* end = nullptr;
        const unsigned long wanted = std::wcstoul(set, &end, 16);
        if (*set == L'\0' || *end != L'\0') {
            return 2;
        }
        if (SetFileAttributesW(file, wanted) == FALSE) {
            return 1;
        }
    }
    const DWORD shown = GetFileAttributesW(file);
    if (shown == INVALID_FILE_ATTRIBUTES) {
        return 1;
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(shown));
    write(hex);
    return 0;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr || argc < 3) {
        return 2;
    }
    if (std::wcscmp(argv[1], L"message") == 0 && argc == 3) {
        wchar_t* end = nullptr;
        const unsigned long code = std::wcstoul(argv[2], &end, 10);
        return *argv[2] != L'\0' && *end == L'\0' ? printMessage(code) : 2;
    }
    if (std::wcscmp(argv[1], L"open") == 0 && argc == 4) {
        return open(std::wstring(argv[2]) + L"\\" + argv[3]);
    }
    if (std::wcscmp(argv[1], L"attributes") == 0 && (argc == 3 || argc == 4)) {
        return attributes(argv[2], argc == 4 ? argv[3] : nullptr);
    }
    return 2;
}
