// The terminal written directly: it keeps what it last sent and, where
// known, the terminal's intensity and cursor, and sends for each update
// only the difference, the cheapest way, in one write. ncurses still reads
// the terminal's description and sets its modes; after start-up nothing
// else writes the screen.
#pragma once

#include <cstdint>
#include <vector>

// A terminal cell as the writer keeps it: the character shown and, in
// WriterBright, its intensity.
constexpr std::uint32_t WriterBright = 1u << 24;
constexpr std::uint32_t WriterUnknown = ~0u;

// Reads the strings the writer needs from the description ncurses has
// loaded; false when the terminal keeps the ncurses path. bright: the
// capability that shows bright text, or null where nothing does.
bool StartWriter(const char* bright, bool utf8);
bool WriterActive();
// Nothing of the terminal is known: after a resize, a stop, or output that
// went past the writer. Takes the size the screen has now.
void ForgetTerminal(int height, int width);
// The caller changed cells of this row in want since the last WriteScreen:
// only such rows are looked at.
void RowWanted(int row);
// Rows top to bottom of want moved `by` rows since the last WriteScreen,
// up for by above 0 (rows changed since are flagged with RowWanted as
// well): the next moves the terminal's alike before it looks for changes.
// False where the writer cannot (nothing of the terminal known, no scroll
// region).
bool RowsMoved(int top, int bottom, int by);
// Moves rows top to bottom of an array of rows `width` cells wide `by`
// rows as a scroll region moves them, up for by above 0; the rows brought
// in hold `brought`.
void MoveRows(std::vector<std::uint32_t>& cells, int width, int top, int bottom, int by, std::uint32_t brought);
// Brings the terminal to want (lines x columns cells, row by row) and the
// cursor to the given row and column, from 0; normalAfter: the terminal
// left in normal intensity, for whatever writes after the program.
void WriteScreen(const std::uint32_t* want, int cursorRow, int cursorColumn, bool normalAfter = false);
