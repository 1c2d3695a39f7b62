// Linked into the programs of a coverage build only, so that every run's counts are written:
// - execv is wrapped (-Wl,--wrap=execv): the counts so far are written before the process image
//   is replaced, which would discard them, and cleared when the exec fails, so that the run's
//   own end writes only what came after. (GCC does the same for the exec functions that it
//   knows as built-ins, which -std=c++20 turns off.)
// - A signal that ends the process by default, and that the program started with at its
//   default, writes the counts first: the handler writes them, puts the default action back and
//   raises the signal again, so that the run still ends by it. Signals that the program started
//   with ignored stay ignored, as they would be. Among them are SIGXFSZ, which the follow-up's
//   save holds and takes back where its own write raised it (one that reaches the handler was
//   sent from elsewhere), and the real-time signals that the C library leaves to programs; not
//   the faults of the program's own (SIGSEGV, SIGABRT and the like), whose end must stay as it
//   is.
// - SIGXFSZ is ignored once the program has ended, before libgcov writes the counts (a
//   destructor of default priority runs before libgcov's): under a file size limit the counts
//   then fail to be written, rather than the run ending by a signal that its own writes never
//   raised. The signals above are blocked then too: the counts are being written already.
#include <signal.h>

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

constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGUSR1,  SIGUSR2,
                                  SIGALRM, SIGPIPE, SIGXCPU, SIGXFSZ, SIGVTALRM};

void writeCountsAndEnd(int signal) {
    __gcov_dump();
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signal, &byDefault, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    raise(signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
}

void writeCountsAtSignal(int signal) {
    struct sigaction previous {};
    if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler != SIG_DFL) {
        return;
    }
    struct sigaction handler {};
    handler.sa_handler = writeCountsAndEnd;
    sigfillset(&handler.sa_mask);
    sigaction(signal, &handler, nullptr);
}

__attribute__((constructor)) void countsWrittenAtASignal() {
    for (const int signal : kEndingSignals) {
        writeCountsAtSignal(signal);
    }
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        writeCountsAtSignal(signal);
    }
}

__attribute__((destructor)) void countsNeverRaiseSigxfsz() {
    signal(SIGXFSZ, SIG_IGN);
    sigset_t ending;
    sigemptyset(&ending);
    for (const int signal : kEndingSignals) {
        sigaddset(&ending, signal);
    }
    sigprocmask(SIG_BLOCK, &ending, nullptr);
}

}  // namespace
