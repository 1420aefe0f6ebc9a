// The one output that knows the terminal: mirrors the screen model,
// sending only what changed, at whatever size the terminal has; through the
// writer (screen_writer.h) where it serves the terminal, else through ncurses.
#pragma once

#include <cstdint>

#include "console/screen.h"

struct Terminal;

struct ShownCell {
    char32_t Glyph = 0;
    bool Bright = false;
    bool operator==(const ShownCell&) const = default;
};

void PresentScreen(Terminal& t, const Screen& s);

// What the terminal shows of the model at a given size: the rows and
// columns shown and the model's row and column at the top left, so that
// the cursor stays in view.
struct Viewport {
    int RowsShown;
    int TopRow;
    int ColumnsShown;
    int LeftColumn;
    bool Notice;  // too small: the last row asks for 80 x 24
};
Viewport ViewportFor(int height, int width, int cursorRow, int cursorColumn);
ShownCell GlyphFor(std::uint8_t byte, bool bright, bool utf8);
// How a typed character (Cell::Typed) shows.
ShownCell TypedGlyphFor(char32_t typed, bool bright, bool utf8);

// For the terminal's modes. The glyphs for the locale and the attribute
// bright text shows in, once they are known:
void MakeGlyphs(const Terminal& t);
// Takes the terminal's size as it is now; all is sent again.
void FollowSize(Terminal& t);
// The cursor at the start of the bottom row, in normal intensity: for a stop.
void LeaveCursorAtBottom(Terminal& t);
// Leaves the last screen as the editor drew it, without the notice, and
// the cursor at the start of the bottom row; true if that row shows text.
bool LeaveLastScreen(Terminal& t);
