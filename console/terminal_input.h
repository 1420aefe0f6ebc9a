// Key input from the terminal: bytes read from standard input and handed
// to the key decoder, the wait broken off by a signal, a stop or a resize.
#pragma once

#include <sys/types.h>

#include "console/screen.h"

struct Terminal;

// Waits for a key. When none will come, sets failure (input ended) or
// signal (one that ends the program arrived) and returns KeyNone.
int ReadTerminalKey(Terminal& t, const Screen& s, int& failure, int& signal);

// Whether a read of standard input that returned n (errno in error) met
// the end of input, where woken tells that a signal came during the wait:
// its handler closes standard input, and the read that fails for that is
// no end.
bool InputEnded(ssize_t n, int error, bool woken);
