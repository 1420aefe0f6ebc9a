// Key input from the terminal: bytes read from standard input and handed
// to the key decoder, the wait broken off by a signal, a stop or a resize.
#pragma once

#include "console/screen.h"

struct Terminal;

// Waits for a key. When none will come, sets failure (input ended) or
// signal (one that ends the program arrived) and returns KeyNone.
int ReadTerminalKey(Terminal& t, const Screen& s, int& failure, int& signal);
