// The 80 x 25 screen model: what the editor has drawn, cell by cell.
// Pure: no I/O. The terminal mirrors it; tests read it directly.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;

struct Cell {
    std::uint8_t Byte = 0;
    bool Bright = false;
    bool operator==(const Cell&) const = default;
};

// Rows are compared as bytes.
static_assert(sizeof(Cell) == 2);

struct Screen {
    std::array<std::array<Cell, ScreenColumns>, ScreenRows> Cells{};
    int Column = 1;  // cursor, counting from 1
    int Row = 1;
    bool Bright = false;  // intensity of text written from now on
};

void ClearScreen(Screen& s);
void MoveTo(Screen& s, int column, int row);
void ClearToLineEnd(Screen& s);
void SetBright(Screen& s);
void SetDim(Screen& s);
void WriteText(Screen& s, std::string_view text);
void NewLine(Screen& s);
// Moves the cursor back one cell, to the end of the row above at column 1,
// and blanks the cell it lands on.
void RubOut(Screen& s);

const Cell& CellAt(const Screen& s, int column, int row);
// Row text with trailing blanks (and bytes 0) dropped.
std::string RowText(const Screen& s, int row);
