// The real terminal: mirrors the screen model through ncurses and reads
// keys from standard input. One per process.
#pragma once

#include <cstdint>
#include <vector>

#include "console/keys.h"
#include "console/screen.h"

struct ShownCell {
    char32_t Glyph = 0;
    bool Bright = false;
    bool operator==(const ShownCell&) const = default;
};

struct Terminal {
    KeyDecoder Decoder;
    int Lines = 0;
    int Columns = 0;
    // What ncurses holds for each terminal cell: a model byte with its
    // intensity (bit 8), a notice character (bit 16), or a typed character
    // (bit 31, its intensity bit 30).
    std::vector<std::uint32_t> Shown;
    Screen Sent;  // the model as last presented
    int SentTop = 1;
    bool SentValid = false;
    std::vector<std::uint8_t> Input;  // bytes read but not yet decoded
};

// False when there is no terminal that ncurses can drive, or the program
// cannot be woken from a key read by a signal.
bool StartTerminal(Terminal& t);
// Restores the terminal's modes; the last screen stays.
void StopTerminal(Terminal& t);

void PresentScreen(Terminal& t, const Screen& s);
// Waits for a key. When none will come, sets failure (input ended) or
// signal (SIGTERM, SIGHUP, SIGINT arrived) and returns KeyNone.
int ReadTerminalKey(Terminal& t, const Screen& s, int& failure, int& signal);

// What the terminal shows of the model at a given size: the rows shown and
// the model row at the top, so that the cursor stays in view.
struct Viewport {
    int RowsShown;
    int TopRow;
    bool Notice;  // too small: the last row asks for 80 x 25
};
Viewport ViewportFor(int height, int width, int cursorRow);
ShownCell GlyphFor(std::uint8_t byte, bool bright, bool utf8);
// How a typed character (Cell::Typed) shows.
ShownCell TypedGlyphFor(char32_t typed, bool bright, bool utf8);
