#include "console/terminal_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "console/keys.h"
#include "console/signals.h"
#include "console/terminal.h"
#include "console/terminal_output.h"

namespace {

enum class Waited { Read, TimedOut, Woken };

// Reads what came on standard input into buf, waiting at most limit
// milliseconds (-1: as long as it takes); n is what read returned, error
// the errno of the read or poll. Without a limit the read waits itself:
// one system call a key, where a poll and then a read made two, and the
// kernel's work of a poll was a tenth of the program's time.
Waited TakeInput(std::uint8_t* buf, std::size_t size, int limit, ssize_t& n, int& error) {
    n = -1;
    error = EINTR;
    if (BeginKeyWait()) {
        // A poll where the wait has a limit, and where the read came back
        // at once with nothing: standard input left not to block, or a
        // terminal set to return at once, by a program that shares it.
        // Only the poll tells those from the end of input.
        bool poll = limit >= 0;
        if (!poll) {
            n = read(STDIN_FILENO, buf, size);
            error = errno;
            poll = n == 0 || (n < 0 && error == EAGAIN);
        }
        if (poll) {
            n = -1;
            pollfd keys{STDIN_FILENO, POLLIN, 0};
            int ready = ::poll(&keys, 1, limit);
            error = errno;
            if (ready == 0) return EndKeyWait() ? Waited::Woken : Waited::TimedOut;
            if (ready > 0) {
                n = read(STDIN_FILENO, buf, size);
                error = errno;
            }
        }
    }
    return EndKeyWait() ? Waited::Woken : Waited::Read;
}

// A byte from standard input, waiting as long as the decoder asks;
// -1 when none came, with failure or signal set if none will.
int NextInputByte(Terminal& t, const Screen& s, Wait wait, int& failure, int& signal) {
    for (;;) {
        if (int pending = PendingSignal()) {
            signal = pending;
            return -1;
        }
        if (t.InputTaken < t.Input.size()) {
            int b = t.Input[t.InputTaken++];
            if (t.InputTaken == t.Input.size()) {
                t.Input.clear();
                t.InputTaken = 0;
            }
            return b;
        }
        // Every key read is taken: what it changed goes out before the
        // wait, even where the last bytes read made no key (a paste's end,
        // a report).
        PresentScreen(t, s);
        std::uint8_t buf[256];
        int error = 0;
        ssize_t n = -1;
        Waited waited = TakeInput(buf, sizeof buf, WaitLimit(wait), n, error);
        if (waited == Waited::TimedOut) return -1;
        bool woken = waited == Waited::Woken;
        if (woken) TakeWake();
        if (TakeStop()) SuspendTerminal(t);
        if (ResizeOrContinueNoted()) PresentScreen(t, s);
        if (InputEnded(n, error, woken)) {
            failure = EIO;  // no more input can come
            return -1;
        }
        if (n > 0) t.Input.insert(t.Input.end(), buf, buf + n);
    }
}

}  // namespace

bool InputEnded(ssize_t n, int error, bool woken) {
    return n == 0 || (n < 0 && !woken && error != EINTR && error != EAGAIN);
}

int ReadTerminalKey(Terminal& t, const Screen& s, int& failure, int& signal) {
    // The screen goes out only at the wait for more input: keys typed
    // ahead or pasted would otherwise cost one update each. One reference
    // captured, which std::function keeps without allocating.
    struct {
        Terminal& T;
        const Screen& S;
        int& Failure;
        int& Signal;
    } from{t, s, failure, signal};
    int key = DecodeKey(t.Decoder,
                        [&from](Wait wait) { return NextInputByte(from.T, from.S, wait, from.Failure, from.Signal); });
    return failure || signal ? KeyNone : key;
}
