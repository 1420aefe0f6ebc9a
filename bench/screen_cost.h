// The screen as the driver reads it back from libvterm, and the changed-cell
// cost: what an ideal writer would send to turn one screen into the next.
#pragma once

#include <array>
#include <cstdint>
#include <string>

extern "C" {
#include <vterm.h>
}

constexpr int Rows = 25;
constexpr int Columns = 80;

struct ScreenCell {
    std::uint32_t Glyph[VTERM_MAX_CHARS_PER_CELL] = {};
    bool Bright = false;
};

struct Snapshot {
    std::array<std::array<ScreenCell, Columns>, Rows> Cells{};
    int Row = 0;  // cursor, from 0
    int Column = 0;
};

// A row's text, its trailing blanks left out; a character past ASCII as ?.
std::string RowText(const Snapshot& s, int row);

// Prices the moves, EL and intensity changes at what the strings of this
// terminal description cost; false where it lacks one of them.
bool PriceTerminal(const char* term);

// The bytes to turn before into after. bright is the writer's intensity,
// which carries over from one answer to the next.
long ChangedCellCost(const Snapshot& before, const Snapshot& after, bool& bright);
