// Linked into the Windows programs of a coverage build only, so that a run that ends through
// ExitProcess writes its counts too: libgcov writes them from the C runtime's exit handlers,
// which ExitProcess does not run (the follow-up ends so after a Ctrl+C that came during its
// save, with STATUS_CONTROL_C_EXIT). The programs call ExitProcess through its import, which is
// wrapped (-Wl,--wrap=__imp_ExitProcess): the counts are written, then the real ExitProcess
// ends the process with the same code. Where exit wrote them already, as at every other end,
// libgcov writes nothing twice.
#include <windows.h>

extern "C" {
void __gcov_dump(void);

extern void(WINAPI* __real___imp_ExitProcess)(UINT);

namespace {

void WINAPI writeCountsAndExitProcess(UINT code) {
    __gcov_dump();
    __real___imp_ExitProcess(code);
}

}  // namespace

void(WINAPI* __wrap___imp_ExitProcess)(UINT) = writeCountsAndExitProcess;
}

namespace {

// A console event that no handler of the program takes (a window closed, a logoff, a shutdown,
// or a Ctrl+C outside the save) ends the process from the console's own thread, never through
// the program's import of ExitProcess. Handlers run from the last one set to the first: this
// one, set before main, runs after the program's own, only when they let the event pass, and
// lets it pass in turn once the counts are written.
BOOL WINAPI writeCountsOnConsoleEnd(DWORD) {
    __gcov_dump();
    return FALSE;
}

[[gnu::constructor]] void watchConsoleEnd() {
    SetConsoleCtrlHandler(writeCountsOnConsoleEnd, TRUE);
}

}  // namespace
