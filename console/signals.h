// The process's signals: a handler for every one that would end it, which
// only notes the signal and wakes the key read; the crash handler on its
// own stack, which gives the terminal back and keeps what it can of the
// work. Nothing here knows the screen.
#pragma once

#include <cstddef>
#include <initializer_list>

// Keeps a copy of standard input for the key wait and makes the crash
// stack, then catches every signal that would end the program, before
// ncurses can install handlers of its own. False, with errno set, if the
// copy cannot be made.
bool StartSignals();
// Stops the process as a stop signal's default would; once continued, the
// handlers are back and the continue is noted.
void StopProcess();

// The signal that asks the program to end, once one has come; else 0.
int PendingSignal();
// What the handlers noted for the terminal to act on: each Take clears it.
bool TakeStop();
bool TakeContinue();
bool TakeResize();
bool ResizeOrContinueNoted();
// A wait for keys reads or polls standard input between BeginKeyWait and
// EndKeyWait. A signal in between closes standard input, so that one just
// before the read or poll still ends it at once (with EBADF, or POLLNVAL);
// EndKeyWait gives it back. BeginKeyWait is false where a signal came since
// the last TakeWake: there is no need to wait. EndKeyWait tells whether one
// came.
bool BeginKeyWait();
bool EndKeyWait();
// Called before the noted signals are looked at, so that one coming after
// wakes the next wait.
void TakeWake();

// What a crash handler needs, made ready before any signal can come: the
// terminal's modes from before the program took it (read from fd), and
// the bytes that leave the program's screen modes with the cursor on the
// bottom row, each part whole or not at all (a null part is none).
void KeepShellModes(int fd);
void SetCrashLeave(std::initializer_list<const char*> parts);

// The terminal's modes as they were before the program took it, set at
// once and without ncurses; safe in a signal handler.
void RestoreShellModes();

// Called from the handler of a crash signal, once the terminal's modes are
// back: keeps what it can of the work and puts a line for the screen in
// message, returning its length. Only async-signal-safe calls may be made.
using CrashRescue = std::size_t (*)(int sig, char* message, std::size_t capacity);
void SetCrashRescue(CrashRescue rescue);
