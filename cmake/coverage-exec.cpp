// Linked into the programs of a coverage build only, with execv wrapped (-Wl,--wrap=execv): the
// counts so far are written before the process image is replaced, which would discard them, and
// cleared when the exec fails, so that the run's own end writes only what came after. (GCC does
// the same for the exec functions that it knows as built-ins, which -std=c++20 turns off.)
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
