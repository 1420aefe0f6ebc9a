// Handlers for the signals that end build: the save's temp file removed
// first, then the signal let through.
#include "prdriver/ending_signals.h"

#include <signal.h>

#include "files/replace_file.h"

namespace {

void RemoveTempAndEnd(int sig) {
    RemoveSaveTemp();
    // The handler was reset on entry: once let through, the signal ends
    // the program by its own default, as the shell expects.
    raise(sig);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
}

void Catch(int sig) {
    struct sigaction old {};
    // One ignored from the start (nohup's SIGHUP) stays ignored.
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) return;
    struct sigaction action {};
    action.sa_handler = RemoveTempAndEnd;
    action.sa_flags = SA_RESETHAND;
    sigfillset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
}

}  // namespace

void RemoveSaveTempOnEndingSignals() {
    signal(SIGXFSZ, SIG_IGN);
    // Every signal whose default ends the program; SIGKILL cannot be caught.
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2,
                    SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS})
        Catch(sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) Catch(sig);
}
