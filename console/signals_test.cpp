#include "console/signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "testing/test_folder.h"

namespace {

// The handlers are the process's: each case runs in a child of its own,
// with standard input a pipe that nothing is written to unless the case
// writes it, so that a wait that misses its signal hangs, and the child is
// then killed. What it gives is the number of the first check that failed.
struct Failed {
    int Check;
};
template <class Run>
int InChildWithKeys(const Run& run) {
    return InChild(
               [&] {
                   int ends[2];
                   if (pipe(ends) != 0 || dup2(ends[0], STDIN_FILENO) != STDIN_FILENO || !StartSignals())
                       return Failed{100};
                   return Failed{run(ends[1])};
               },
               5)
        .Check;
}

// Whether standard input reads the key written to the pipe.
bool ReadsKey(int keys) {
    char key = 'k', got = 0;
    return write(keys, &key, 1) == 1 && read(STDIN_FILENO, &got, 1) == 1 && got == key;
}

TEST(KeyWait, ASignalAsTheWaitIsSetUpEndsTheReadAtOnceAndStandardInputComesBack) {
    // raise runs the handler before it returns: just where a signal between
    // the last look at the flags and the read would.
    for (bool polled : {false, true}) {
        SCOPED_TRACE(polled ? "poll" : "read");
        EXPECT_EQ(InChildWithKeys([polled](int keys) {
                      if (!BeginKeyWait()) return 1;
                      std::raise(SIGWINCH);
                      char got = 0;
                      pollfd fd{STDIN_FILENO, POLLIN, 0};
                      if (polled ? poll(&fd, 1, -1) != 1 : read(STDIN_FILENO, &got, 1) != -1) return 2;
                      if (!EndKeyWait()) return 3;
                      TakeWake();
                      return ReadsKey(keys) ? 0 : 4;
                  }),
                  0);
    }
}

TEST(KeyWait, ASignalBeforeTheWaitNeedsNoWaitAndTheNextWaitReadsKeys) {
    EXPECT_EQ(InChildWithKeys([](int keys) {
                  std::raise(SIGWINCH);
                  if (BeginKeyWait()) return 1;
                  if (!EndKeyWait() || !TakeResize()) return 2;
                  TakeWake();
                  if (!BeginKeyWait()) return 3;
                  if (!ReadsKey(keys)) return 4;
                  return EndKeyWait() ? 5 : 0;
              }),
              0);
}

TEST(KeyWait, AnEndingSignalIsKeptForTheProgramToActOn) {
    EXPECT_EQ(InChildWithKeys([](int) {
                  if (!BeginKeyWait()) return 1;
                  std::raise(SIGTERM);
                  char got = 0;
                  if (read(STDIN_FILENO, &got, 1) != -1 || errno != EBADF) return 2;
                  if (!EndKeyWait()) return 3;
                  return PendingSignal() == SIGTERM ? 0 : 4;
              }),
              0);
}

}  // namespace
