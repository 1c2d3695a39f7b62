// Linked into the programs of a coverage build only, so that every run's counts are written:
// - execv is wrapped (-Wl,--wrap=execv): the counts so far are written before the process image
//   is replaced, which would discard them, and cleared when the exec fails, so that the run's
//   own end writes only what came after. (GCC does the same for the exec functions that it
//   knows as built-ins, which -std=c++20 turns off.)
// - SIGXFSZ is ignored once the program has ended, before libgcov writes the counts (a
//   destructor of default priority runs before libgcov's): under a file size limit the counts
//   then fail to be written, rather than the run ending by a signal that its own writes never
//   raised.
#include <csignal>

extern "C" {
void __gcov_dump(void);
void __gcov_reset(void);
int __real_execv(const char* path, char* const argv[]);

int __wrap_execv(const char* path, char* const argv[]) {
    __gcov_dump();
    const int result = __real_execv(path, argv);
    __gcov_reset();
    return result;
}
}

namespace {

__attribute__((destructor)) void countsNeverRaiseSigxfsz() {
    std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace
