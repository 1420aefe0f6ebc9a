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
        // The terminal alone: a second descriptor in every wait cost the
        // kernel a registering and a removal of it at each key, about a
        // seventieth of the program's time.
        pollfd keys{STDIN_FILENO, POLLIN, 0};
        WaitOn(&keys.fd);
        int ready = poll(&keys, 1, WaitLimit(wait));
        int error = errno;
        WaitOn(nullptr);
        if (ready < 0 && error != EINTR) {
            failure = EIO;
            return -1;
        }
        if (ready == 0) return -1;
        // Read as the handler writes it: behind the compiler's back.
        bool woken = Woken(*static_cast<volatile int*>(&keys.fd));
        if (woken) TakeWake();
        if (TakeStop()) SuspendTerminal(t);
        if (ResizeOrContinueNoted()) PresentScreen(t, s);
        if (!woken && keys.revents) {
            std::uint8_t buf[256];
            ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
            if (n > 0) {
                t.Input.insert(t.Input.end(), buf, buf + n);
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                failure = EIO;  // no more input can come
                return -1;
            }
        }
    }
}

}  // namespace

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
