#include "console/terminal_input.h"

#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "console/keys.h"
#include "console/signals.h"
#include "console/terminal.h"
#include "console/terminal_output.h"

namespace {

// Keys and the signal handlers' wake-ups are awaited in one epoll set made
// once: poll registers a wait on each at every key and drops it after,
// which cost more of a key's system time than the read. Where epoll
// refuses standard input (a regular file, /dev/null) poll waits instead.
int gWaitSet = -2;  // not made yet; -1: poll

int WaitSet() {
    if (gWaitSet != -2) return gWaitSet;
    int set = epoll_create1(EPOLL_CLOEXEC);
    epoll_event keys{}, wake{};
    keys.events = wake.events = EPOLLIN;
    keys.data.fd = STDIN_FILENO;
    wake.data.fd = WakeFd();
    if (set >= 0 && (epoll_ctl(set, EPOLL_CTL_ADD, STDIN_FILENO, &keys) != 0 ||
                     epoll_ctl(set, EPOLL_CTL_ADD, WakeFd(), &wake) != 0)) {
        close(set);
        set = -1;
    }
    return gWaitSet = set < 0 ? -1 : set;
}

// As poll for standard input and the wake-up: how many are ready, 0 when
// the time ran out, -1 with errno set.
int AwaitInput(int timeout, bool& keys, bool& woken) {
    keys = woken = false;
    if (int set = WaitSet(); set >= 0) {
        epoll_event ready[2];
        int n = epoll_wait(set, ready, 2, timeout);
        for (int i = 0; i < n; ++i) (ready[i].data.fd == STDIN_FILENO ? keys : woken) = true;
        return n;
    }
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {WakeFd(), POLLIN, 0}};
    int n = poll(fds, 2, timeout);
    keys = n > 0 && fds[0].revents != 0;
    woken = n > 0 && fds[1].revents != 0;
    return n;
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
        bool keys = false, woken = false;
        int ready = AwaitInput(WaitLimit(wait), keys, woken);
        if (ready < 0 && errno != EINTR) {
            failure = EIO;
            return -1;
        }
        if (ready == 0) return -1;
        if (woken) DrainWake();
        if (TakeStop()) SuspendTerminal(t);
        if (ResizeOrContinueNoted()) PresentScreen(t, s);
        if (keys) {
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
