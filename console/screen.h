// The 80 x 25 screen model: what the editor has drawn, cell by cell.
// Pure: no I/O. The terminal mirrors it; tests read it directly.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;

struct Cell {
    std::uint8_t Byte = 0;
    bool Bright = false;
    // A typed character shown as itself, not as a code page 437 byte (the
    // characters of a file name); 0 for none. One past U+FFFF is held as
    // U+FFFD: the terminal would show it as a replacement all the same.
    char16_t Typed = 0;
    // As one word: the terminal compares every cell of a changed row.
    bool operator==(const Cell& other) const;
};

// Rows are compared as bytes: no padding.
static_assert(sizeof(Cell) == 4);

inline bool Cell::operator==(const Cell& other) const {
    return std::bit_cast<std::uint32_t>(*this) == std::bit_cast<std::uint32_t>(other);
}

struct Screen {
    std::array<std::array<Cell, ScreenColumns>, ScreenRows> Cells{};
    int Column = 1;  // cursor, counting from 1
    int Row = 1;
    bool Bright = false;  // intensity of text written from now on
    // How many times rows have moved up, so that a caller can tell that
    // what it drew at the top is gone.
    long Scrolls = 0;
    // When each row was last written, in a count shared by every screen:
    // a row whose stamp has not moved holds what it held, so the terminal
    // need not look at it again.
    std::array<std::uint64_t, ScreenRows> RowStamps{};
};

void ClearScreen(Screen& s);
void MoveTo(Screen& s, int column, int row);
void ClearToLineEnd(Screen& s);
inline void SetBright(Screen& s) { s.Bright = true; }
inline void SetDim(Screen& s) { s.Bright = false; }
void WriteText(Screen& s, std::string_view text);
// Cells, each with its own intensity, written and wrapped as text is.
void WriteCells(Screen& s, std::span<const Cell> cells);
void NewLine(Screen& s);
// One typed character at the cursor, wrapping as WriteText does.
void WriteTyped(Screen& s, char32_t ch);
// Moves the cursor back one cell, to the end of the row above at column 1,
// and blanks the cell it lands on.
void RubOut(Screen& s);

const Cell& CellAt(const Screen& s, int column, int row);
// Row text with trailing blanks (and bytes 0) dropped; typed characters
// in UTF-8.
std::string RowText(const Screen& s, int row);
