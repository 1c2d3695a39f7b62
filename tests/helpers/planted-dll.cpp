// A Windows helper for the tests: the DLL that a planting attack would leave beside a program.
// Copies of it are named after DLLs that programs load by bare name. Once loaded into a
// process, it leaves a marker file beside itself, "<its own path>.loaded-by-<exe file name>",
// and does nothing else.
#include <windows.h>

#include <string>

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) {
        return TRUE;
    }
    wchar_t own[MAX_PATH];
    wchar_t host[MAX_PATH];
    const DWORD ownLength = GetModuleFileNameW(self, own, MAX_PATH);
    const DWORD hostLength = GetModuleFileNameW(nullptr, host, MAX_PATH);
    if (ownLength == 0 || ownLength >= MAX_PATH || hostLength == 0 || hostLength >= MAX_PATH) {
        return TRUE;
    }
    const std::wstring hostPath(host, hostLength);
    const std::wstring marker = std::wstring(own, ownLength) + L".loaded-by-" +
                                hostPath.substr(hostPath.find_last_of(L"\\/") + 1);
    const HANDLE file =
        CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
    }
    return TRUE;
}
