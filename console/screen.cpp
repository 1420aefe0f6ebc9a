#include "console/screen.h"

#include <algorithm>
#include <cstring>

#include "console/utf8.h"

namespace {

std::uint64_t gStamp = 0;

void Touch(Screen& s, int row) { s.RowStamps[static_cast<std::size_t>(row - 1)] = ++gStamp; }
void TouchAll(Screen& s) {
    for (int row = 1; row <= ScreenRows; ++row) Touch(s, row);
}

// Every write to a cell goes through here.
Cell& At(Screen& s, int column, int row) {
    Touch(s, row);
    return s.Cells[row - 1][column - 1];
}

void ScrollUp(Screen& s) {
    std::move(s.Cells.begin() + 1, s.Cells.end(), s.Cells.begin());
    s.Cells.back().fill(Cell{});
    TouchAll(s);
    ++s.Scrolls;
}

}  // namespace

static_assert(std::bit_cast<std::uint32_t>(Cell{}) == 0, "a blank cell is zero bytes");

void ClearScreen(Screen& s) {
    std::memset(static_cast<void*>(s.Cells.data()), 0, sizeof s.Cells);
    TouchAll(s);
    s.Column = 1;
    s.Row = 1;
}

void MoveTo(Screen& s, int column, int row) {
    s.Column = std::clamp(column, 1, ScreenColumns);
    s.Row = std::clamp(row, 1, ScreenRows);
}

void ClearToLineEnd(Screen& s) {
    // A blank cell is all zero bytes: one memset, where filling cell by
    // cell took several instructions a cell.
    Cell* from = &At(s, s.Column, s.Row);
    std::memset(static_cast<void*>(from), 0, static_cast<std::size_t>(ScreenColumns - s.Column + 1) * sizeof(Cell));
}

void NewLine(Screen& s) {
    s.Column = 1;
    if (s.Row == ScreenRows)
        ScrollUp(s);
    else
        ++s.Row;
}

namespace {

// Writes `size` cells from the cursor on, a row's part at a time:
// put(cell, from, n) fills n cells from the from-th one.
template <class Put>
void WriteWrapped(Screen& s, std::size_t size, Put put) {
    for (std::size_t done = 0; done < size;) {
        auto room = static_cast<std::size_t>(ScreenColumns - s.Column + 1);
        std::size_t n = std::min(room, size - done);
        put(&At(s, s.Column, s.Row), done, n);
        done += n;
        // Writing into the last column wraps at once, not on the next byte.
        if (n == room)
            NewLine(s);
        else
            s.Column += static_cast<int>(n);
    }
}

}  // namespace

void WriteText(Screen& s, std::string_view text) {
    // Each cell as one word: three stores a cell took most of the time of
    // showing a driver. Read once: a cell written could otherwise be the
    // flag itself.
    const std::uint32_t intensity = std::bit_cast<std::uint32_t>(Cell{0, s.Bright});
    WriteWrapped(s, text.size(), [&](Cell* cell, std::size_t from, std::size_t n) {
        std::size_t i = 0;
        // Sixteen at a time through buffers of their own, which the compiler
        // makes into a few vector instructions.
        for (; i + 16 <= n; i += 16) {
            unsigned char bytes[16];
            std::uint32_t words[16];
            std::memcpy(bytes, text.data() + from + i, sizeof bytes);
            for (int j = 0; j < 16; ++j) words[j] = intensity | bytes[j];
            std::memcpy(static_cast<void*>(cell + i), words, sizeof words);
        }
        for (; i < n; ++i) {
            std::uint32_t word = intensity | static_cast<std::uint8_t>(text[from + i]);
            std::memcpy(static_cast<void*>(cell + i), &word, sizeof word);
        }
    });
}

void WriteCells(Screen& s, std::span<const Cell> cells) {
    WriteWrapped(s, cells.size(), [&](Cell* cell, std::size_t from, std::size_t n) {
        std::memcpy(static_cast<void*>(cell), cells.data() + from, n * sizeof(Cell));
    });
}

void WriteTyped(Screen& s, char32_t ch) {
    At(s, s.Column, s.Row) = Cell{0, s.Bright, static_cast<char16_t>(ch > 0xFFFF ? 0xFFFD : ch)};
    if (s.Column == ScreenColumns)
        NewLine(s);
    else
        ++s.Column;
}

void RubOut(Screen& s) {
    if (s.Column > 1) {
        --s.Column;
    } else if (s.Row > 1) {
        --s.Row;
        s.Column = ScreenColumns;
    } else {
        return;
    }
    // A whole fresh Cell, so a typed character goes as well as a byte.
    At(s, s.Column, s.Row) = Cell{};
}

const Cell& CellAt(const Screen& s, int column, int row) { return s.Cells[row - 1][column - 1]; }

std::string RowText(const Screen& s, int row) {
    std::string text;
    for (const Cell& c : s.Cells[row - 1]) {
        if (c.Typed != 0)
            AppendUtf8(text, c.Typed);
        else
            text += c.Byte == 0 ? ' ' : static_cast<char>(c.Byte);
    }
    // In a row of blanks the search gives npos, and npos + 1 is 0, so the whole text is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}
