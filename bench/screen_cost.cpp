// The changed-cell cost model.
//
// What an ideal writer sends to turn one screen into the next: for each run
// of changed cells the cheapest cursor move to its start (none if the
// cursor is there), each cell's glyph in UTF-8 (a blank as one space), or
// an EL to blank the rest of a row that ends blank; an intensity change
// where the intensity differs; and a last move if the cursor ends
// elsewhere. The writer's intensity carries over from one answer to the
// next. Cursor addressing, EL and the intensity changes cost what the
// terminal's own strings for them cost, since a writer can send no less.
#include "bench/screen_cost.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <ncursesw/curses.h>
#include <ncursesw/term.h>

namespace {

bool Blank(const ScreenCell& c) { return c.Glyph[0] == 0 || (c.Glyph[0] == ' ' && c.Glyph[1] == 0); }

// A blank looks the same in either intensity.
bool Same(const ScreenCell& a, const ScreenCell& b) {
    if (Blank(a) || Blank(b)) return Blank(a) && Blank(b);
    return std::memcmp(a.Glyph, b.Glyph, sizeof a.Glyph) == 0 && a.Bright == b.Bright;
}

int Utf8Length(std::uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

int GlyphBytes(const ScreenCell& c) {
    if (Blank(c)) return 1;
    int n = 0;
    for (std::uint32_t cp : c.Glyph) {
        if (cp == 0) break;
        n += Utf8Length(cp);
    }
    return n;
}

struct Prices {
    int BrightOn = 4;  // until PriceTerminal: xterm's
    int Normal = 6;
    int ClearLine = 3;
    std::vector<int> Place;  // by row and column
};
Prices gPrices;

int Length(const char* s) { return s == nullptr || s == reinterpret_cast<const char*>(-1) ? 0 : static_cast<int>(std::strlen(s)); }

int CupLength(int row, int col) {
    if (gPrices.Place.empty()) return 8;
    return gPrices.Place[static_cast<std::size_t>(row * Columns + col)];
}

struct Writer {
    int Row = 0;
    int Column = 0;  // Columns: just wrote the last column, wrap pending
    bool Bright = false;
};

// The cheapest of CUP, CR, LFs, backspaces and CR LFs to (row, col).
int MoveCost(const Writer& w, int row, int col, bool toWriteGlyph) {
    if (w.Row == row && w.Column == col) return 0;
    // Writing a glyph with a wrap pending goes on at the next row for free.
    if (w.Column == Columns && toWriteGlyph && col == 0 && row == w.Row + 1 && w.Row + 1 < Rows) return 0;
    int from = std::min(w.Column, Columns - 1);
    int best = CupLength(row, col);
    if (row >= w.Row) {
        int down = row - w.Row;
        int across = col == from ? 0 : col == 0 ? 1 : col < from ? from - col : INT_MAX / 2;
        if (w.Column == Columns && col == from && down == 0) across = INT_MAX / 2;
        best = std::min(best, down + across);
    }
    return best;
}

struct CostState {
    Writer W;
    long Cost = 0;
};

void WriteCell(CostState& st, int row, int col, const ScreenCell& cell) {
    st.Cost += MoveCost(st.W, row, col, true);
    if (!Blank(cell) && cell.Bright != st.W.Bright) {
        st.Cost += cell.Bright ? gPrices.BrightOn : gPrices.Normal;
        st.W.Bright = cell.Bright;
    }
    st.Cost += GlyphBytes(cell);
    st.W.Row = row;
    st.W.Column = col + 1;
}

void EraseRest(CostState& st, int row, int col) {
    st.Cost += MoveCost(st.W, row, col, false);
    st.Cost += gPrices.ClearLine;
    st.W.Row = row;
    st.W.Column = col;
}

// Writes one row's changed cells; with useErase, the changed cells in the
// row's blank tail go with one EL instead.
CostState RowCost(CostState st, const Snapshot& before, const Snapshot& after, int row, bool useErase) {
    const auto& b = before.Cells[static_cast<std::size_t>(row)];
    const auto& a = after.Cells[static_cast<std::size_t>(row)];
    int tail = Columns;
    while (tail > 0 && Blank(a[static_cast<std::size_t>(tail - 1)])) --tail;
    int limit = useErase ? tail : Columns;
    for (int c = 0; c < limit; ++c)
        if (!Same(b[static_cast<std::size_t>(c)], a[static_cast<std::size_t>(c)]))
            WriteCell(st, row, c, a[static_cast<std::size_t>(c)]);
    if (useErase) {
        for (int c = tail; c < Columns; ++c) {
            if (!Same(b[static_cast<std::size_t>(c)], a[static_cast<std::size_t>(c)])) {
                EraseRest(st, row, c);
                break;
            }
        }
    }
    return st;
}

}  // namespace

bool PriceTerminal(const char* term) {
    int error = 0;
    if (setupterm(term, -1, &error) != OK) return false;
    Prices p;
    const char* bold = tigetstr("bold");
    p.BrightOn = Length(bold);
    p.Normal = Length(tigetstr("sgr0"));
    p.ClearLine = Length(tigetstr("el"));
    const char* cup = tigetstr("cup");
    if (p.BrightOn == 0 || p.Normal == 0 || p.ClearLine == 0 || Length(cup) == 0) return false;
    for (int row = 0; row < Rows; ++row)
        for (int col = 0; col < Columns; ++col) p.Place.push_back(Length(tiparm(cup, row, col)));
    gPrices = p;
    return true;
}

std::string RowText(const Snapshot& s, int row) {
    std::string text;
    for (const ScreenCell& c : s.Cells[static_cast<std::size_t>(row)]) {
        std::uint32_t cp = Blank(c) ? ' ' : c.Glyph[0];
        text += cp < 0x80 ? static_cast<char>(cp) : '?';
    }
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

long ChangedCellCost(const Snapshot& before, const Snapshot& after, bool& bright) {
    CostState st;
    st.W = {before.Row, before.Column, bright};
    for (int row = 0; row < Rows; ++row) {
        CostState plain = RowCost(st, before, after, row, false);
        CostState erased = RowCost(st, before, after, row, true);
        st = erased.Cost < plain.Cost ? erased : plain;
    }
    st.Cost += MoveCost(st.W, after.Row, after.Column, false);
    bright = st.W.Bright;
    return st.Cost;
}
