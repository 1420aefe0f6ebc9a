#include "console/signals.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace {

volatile std::sig_atomic_t gSignal = 0;
volatile std::sig_atomic_t gResized = 0;
volatile std::sig_atomic_t gSuspended = 0;
volatile std::sig_atomic_t gContinued = 0;
// A signal came since the last TakeWake.
volatile std::sig_atomic_t gWoken = 0;
// From BeginKeyWait to EndKeyWait; and whether a handler closed standard
// input meanwhile, which the copy kept here gives back.
volatile std::sig_atomic_t gKeyWait = 0;
volatile std::sig_atomic_t gKeysClosed = 0;
int gKeys = -1;

int gModesFd = -1;
termios gShellModes{};
char gLeave[256];
volatile std::size_t gLeaveSize = 0;
volatile CrashRescue gRescue = nullptr;
// A crash may come from a stack that has run out.
alignas(16) char gCrashStack[1 << 16];

// Only records the signal and wakes the key read; the program acts on it.
void OnSignal(int sig) {
    int saved = errno;
    if (sig == SIGWINCH)
        gResized = 1;
    else if (sig == SIGTSTP)
        gSuspended = 1;
    else if (sig == SIGCONT)
        gContinued = 1;
    else if (gSignal == 0)
        gSignal = sig;  // the first one ends the run, by its number
    gWoken = 1;
    // The wait may be past its last look at the flags: with standard input
    // closed its read or poll ends at once instead of waiting for a key.
    // A close that fails other than for a descriptor not open has still
    // let it go.
    if (gKeyWait && !gKeysClosed && (close(STDIN_FILENO) == 0 || errno != EBADF)) gKeysClosed = 1;
    errno = saved;
}

void WriteNow(int fd, const char* text, std::size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, text, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        size -= static_cast<std::size_t>(n);
    }
}

// After a crash the program's state cannot be trusted, so nothing waits
// for it: async-signal-safe calls only. Other signals stay blocked meanwhile,
// and the signal, raised again, takes its default action (a core where that
// makes one) as soon as the handler returns.
void OnCrash(int sig) {
    RestoreShellModes();
    char message[512];
    std::size_t size = gRescue ? gRescue(sig, message, sizeof message) : 0;
    // Before the terminal is taken, the message goes where other errors do.
    int fd = gModesFd >= 0 ? STDOUT_FILENO : STDERR_FILENO;
    WriteNow(fd, gLeave, gLeaveSize);
    WriteNow(fd, message, size);
    WriteNow(fd, "\r\n", 2);
    std::raise(sig);
}

// Those whose default neither ends the program nor dumps core.
bool EndsByDefault(int sig) {
    switch (sig) {
        case SIGCHLD: case SIGURG: case SIGWINCH:                 // ignored
        case SIGCONT:                                             // continues
        case SIGSTOP: case SIGTSTP: case SIGTTIN: case SIGTTOU:  // stops
            return false;
        default: return true;
    }
}

bool IsCrash(int sig) { return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL || sig == SIGABRT; }

void InstallHandlers() {
    struct sigaction noticed {};
    noticed.sa_handler = OnSignal;
    // One at a time, so that the first of two that come together is the one kept.
    sigfillset(&noticed.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigdelset(&noticed.sa_mask, sig);
    noticed.sa_flags = 0;  // no SA_RESTART: a signal must end the wait for a key, or a blocked save
    struct sigaction crash {};
    crash.sa_handler = OnCrash;
    sigfillset(&crash.sa_mask);
    crash.sa_flags = SA_RESETHAND | SA_ONSTACK;
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    sigemptyset(&ignored.sa_mask);
    // Every signal that would end the program is caught, so that each way
    // out restores the terminal and keeps unsaved work. sigaction refuses
    // those the C library keeps for itself, and SIGKILL and SIGSTOP.
    sigset_t handled;
    sigemptyset(&handled);
    for (int sig = 1; sig <= SIGRTMAX; ++sig) {
        int installed = -1;
        if (sig == SIGPIPE || sig == SIGXFSZ)
            sigaction(sig, &ignored, nullptr);  // a write that cannot be done must fail the save, not end the run
        else if (IsCrash(sig))
            installed = sigaction(sig, &crash, nullptr);
        else if (sig == SIGWINCH || sig == SIGTSTP || sig == SIGCONT || EndsByDefault(sig))
            installed = sigaction(sig, &noticed, nullptr);
        if (installed == 0) sigaddset(&handled, sig);
    }
    // The mask survives exec: a launcher that blocked these would leave the
    // run deaf to them, and a save waiting on a pipe, which waits under the
    // mask in force, could then never be given up.
    sigprocmask(SIG_UNBLOCK, &handled, nullptr);
}

bool Take(volatile std::sig_atomic_t& noted) {
    if (!noted) return false;
    noted = 0;
    return true;
}

}  // namespace

bool StartSignals() {
    gKeys = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    if (gKeys < 0) return false;
    stack_t crashStack{};
    crashStack.ss_sp = gCrashStack;
    crashStack.ss_size = sizeof gCrashStack;
    sigaltstack(&crashStack, nullptr);
    InstallHandlers();
    return true;
}

void StopProcess() {
    std::signal(SIGTSTP, SIG_DFL);
    std::raise(SIGTSTP);
    InstallHandlers();
    gContinued = 1;
}

int PendingSignal() { return gSignal; }

bool TakeStop() { return Take(gSuspended); }
bool TakeContinue() { return Take(gContinued); }
bool TakeResize() { return Take(gResized); }
bool ResizeOrContinueNoted() { return gResized || gContinued; }

bool BeginKeyWait() {
    gKeyWait = 1;
    return !gWoken;
}

bool EndKeyWait() {
    gKeyWait = 0;
    if (gKeysClosed) {
        // Should this fail, the next read fails as well, and the run ends
        // as at the end of input, its work kept.
        dup2(gKeys, STDIN_FILENO);
        gKeysClosed = 0;
    }
    return gWoken;
}

void TakeWake() { gWoken = 0; }

void KeepShellModes(int fd) {
    if (tcgetattr(fd, &gShellModes) == 0) gModesFd = fd;
}

void SetCrashLeave(std::initializer_list<const char*> parts) {
    gLeaveSize = 0;
    std::size_t size = 0;
    for (const char* text : parts) {
        if (text == nullptr || text == reinterpret_cast<char*>(-1)) continue;
        std::size_t n = std::strlen(text);
        if (size + n > sizeof gLeave) continue;
        std::memcpy(gLeave + size, text, n);
        size += n;
    }
    gLeaveSize = size;
}

void RestoreShellModes() {
    if (gModesFd >= 0) tcsetattr(gModesFd, TCSANOW, &gShellModes);
}

void SetCrashRescue(CrashRescue rescue) { gRescue = rescue; }
