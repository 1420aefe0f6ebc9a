#include "console/screen_writer.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <ncursesw/curses.h>
#include <ncursesw/term.h>

#include "console/first_differing.h"
#include "console/signals.h"
#include "console/utf8.h"

namespace {

constexpr std::uint32_t Blank = U' ';
constexpr int Unknown = -1;

bool gActive = false;
bool gUtf8 = true;
int gLines = 0;
int gColumns = 0;
std::vector<std::uint32_t> gSent;
// Rows whose wanted cells may differ from those sent: only these are
// compared, so that a typed key costs one row's look, not the screen's.
std::vector<char> gChanged;
// A few cells of each sent row, to find rows that moved; a row's is made
// again only after the row was written.
std::vector<std::uint64_t> gSentHash;
std::vector<char> gHashStale;
void SentRowsChanged(int top, int bottom) {
    std::fill(gHashStale.begin() + top, gHashStale.begin() + bottom + 1, 1);
}
bool gForgotten = true;
int gRow = Unknown;  // the terminal's cursor
int gColumn = Unknown;
int gBright = Unknown;  // 0 normal, 1 bright

std::string gOut;  // one update
std::string* gTarget = nullptr;

int Collect(int ch) {
    gTarget->push_back(static_cast<char>(ch));
    return ch;
}

// Through tputs, so that padding is made as the terminal needs it.
std::string Expand(const char* text) {
    std::string out;
    if (text == nullptr) return out;
    gTarget = &out;
    tputs(text, 1, Collect);
    return out;
}

const char* Capability(const char* name) {
    const char* value = tigetstr(name);
    return value == nullptr || value == reinterpret_cast<char*>(-1) ? nullptr : value;
}

struct Strings {
    std::string BrightOn, Normal, ClearLine, Clear, Return, Down, Up, Back, Index, ReverseIndex;
    const char* Place = nullptr;
    const char* RowPlace = nullptr;
    const char* Region = nullptr;
    const char* Indexes = nullptr;
    const char* ReverseIndexes = nullptr;
};
Strings gS;
std::vector<std::string> gPlaces;  // each cursor move's string, expanded once
std::vector<std::string> gRowPlaces;

const std::string& Place(int y, int x) {
    std::string& p = gPlaces[static_cast<std::size_t>(y) * static_cast<std::size_t>(gColumns) + static_cast<std::size_t>(x)];
    if (p.empty()) p = Expand(tiparm(gS.Place, y, x));
    return p;
}

std::uint32_t& Sent(int y, int x) {
    return gSent[static_cast<std::size_t>(y) * static_cast<std::size_t>(gColumns) + static_cast<std::size_t>(x)];
}

std::size_t GlyphLength(std::uint32_t cell) {
    std::uint32_t glyph = cell & (WriterBright - 1);
    if (!gUtf8 || glyph < 0x80) return 1;
    return glyph < 0x800 ? 2 : glyph < 0x10000 ? 3 : 4;
}

void AppendGlyph(std::uint32_t cell) {
    std::uint32_t g = cell & (WriterBright - 1);
    if (!gUtf8 || g < 0x80)
        gOut.push_back(static_cast<char>(g));
    else
        AppendUtf8(gOut, g);
}

constexpr std::size_t Never = ~std::size_t{0} / 2;

// What it costs to reach a column by writing again what the cells hold:
// only where each is known and in the terminal's intensity.
std::size_t RewriteCost(int y, int from, int to) {
    std::size_t cost = 0;
    for (int x = from; x < to; ++x) {
        std::uint32_t cell = Sent(y, x);
        if (cell == WriterUnknown || static_cast<int>((cell & WriterBright) != 0) != gBright) return Never;
        cost += GlyphLength(cell);
    }
    return cost;
}

void Rewrite(int y, int from, int to) {
    for (int x = from; x < to; ++x) AppendGlyph(Sent(y, x));
}

// Along a row, from a known column: writing again the cells between,
// backspaces, or a return and the cells before.
enum class Along { None, Ahead, Back, Start };
// Ways that cost limit or more are not worked out.
std::size_t AlongCost(int y, int from, int to, Along& how, std::size_t limit) {
    how = Along::None;
    if (from == to) return 0;
    std::size_t best = limit;
    auto consider = [&](std::size_t cost, Along way) {
        if (cost < best) {
            best = cost;
            how = way;
        }
    };
    // A rewritten cell costs at least a byte.
    if (to > from) {
        if (static_cast<std::size_t>(to - from) < best) consider(RewriteCost(y, from, to), Along::Ahead);
    } else if (!gS.Back.empty()) {
        consider(gS.Back.size() * static_cast<std::size_t>(from - to), Along::Back);
    }
    if (to < from && gS.Return.size() + static_cast<std::size_t>(to) < best)
        consider(gS.Return.size() + RewriteCost(y, 0, to), Along::Start);
    return how == Along::None ? Never : best;
}

void GoAlong(int y, int from, int to, Along how) {
    switch (how) {
        case Along::None: break;
        case Along::Ahead: Rewrite(y, from, to); break;
        case Along::Back:
            for (int n = to; n < from; ++n) gOut += gS.Back;
            break;
        case Along::Start:
            gOut += gS.Return;
            Rewrite(y, 0, to);
            break;
    }
}

const std::string& RowPlace(int y) {
    std::string& p = gRowPlaces[static_cast<std::size_t>(y)];
    if (p.empty()) p = Expand(tiparm(gS.RowPlace, y));
    return p;
}

// Below the shortest jump no way is cheaper; the usual short moves (a cell
// or two along a row, to the start of the next row) are taken at once.
std::size_t gShortestJump = 0;
bool ShortMove(int y, int x) {
    if (gRow == Unknown) return false;
    if (y == gRow && gColumn != Unknown && x > gColumn && x - gColumn <= 2) {
        if (RewriteCost(y, gColumn, x) >= gShortestJump) return false;
        Rewrite(y, gColumn, x);
    } else if (y == gRow + 1 && x == 0 && !gS.Down.empty()) {
        if (gS.Return.size() + gS.Down.size() >= gShortestJump) return false;
        gOut += gS.Return;
        gOut += gS.Down;
    } else {
        return false;
    }
    gRow = y;
    gColumn = x;
    return true;
}

void MoveTo(int y, int x) {
    if (gRow == y && gColumn == x) return;
    if (ShortMove(y, x)) return;
    // The whole move, or the way to the row first and then along it.
    enum { Jump, Same, Up, Down, ToRow } how = Jump;
    Along along = Along::None;
    std::size_t best = Place(y, x).size();
    auto consider = [&](std::size_t vertical, int from, decltype(how) way) {
        if (vertical >= best) return;
        Along a;
        std::size_t cost = vertical + AlongCost(y, from, x, a, best - vertical);
        if (cost < best) {
            best = cost;
            how = way;
            along = a;
        }
    };
    if (gRow != Unknown && gColumn != Unknown) {
        if (y == gRow) consider(0, gColumn, Same);
        if (y < gRow && !gS.Up.empty()) consider(gS.Up.size() * static_cast<std::size_t>(gRow - y), gColumn, Up);
        if (gS.RowPlace != nullptr) consider(RowPlace(y).size(), gColumn, ToRow);
    }
    // The cursor goes down only from the first column: a terminal's line
    // feed may return it there as well.
    if (gRow != Unknown && y > gRow && !gS.Down.empty())
        consider(gS.Return.size() + gS.Down.size() * static_cast<std::size_t>(y - gRow), 0, Down);
    int from = gColumn;
    switch (how) {
        case Jump: gOut += Place(y, x); break;
        case Same: break;
        case Up:
            for (int n = y; n < gRow; ++n) gOut += gS.Up;
            break;
        case Down:
            gOut += gS.Return;
            for (int n = gRow; n < y; ++n) gOut += gS.Down;
            from = 0;
            break;
        case ToRow: gOut += RowPlace(y); break;
    }
    if (how != Jump) GoAlong(y, from, x, along);
    gRow = y;
    gColumn = x;
}

void SetIntensity(bool bright) {
    if (gBright == static_cast<int>(bright)) return;
    gOut += bright ? gS.BrightOn : gS.Normal;
    gBright = bright;
}

// Cells from..to of a row, one after another; the caller marks the row's
// hash stale.
void PutRun(int y, int from, int to, const std::uint32_t* cells) {
    MoveTo(y, from);
    // Stretches of ASCII glyphs in the terminal's intensity, the most of a
    // run, are gathered with one test a cell and appended at once; the
    // cells that change the intensity or need more bytes are taken alone.
    constexpr std::uint32_t NotPlain = ~std::uint32_t{0x7F};
    auto plainIn = [](int bright) { return bright == 1 ? WriterBright : bright == 0 ? 0 : ~std::uint32_t{0}; };
    std::uint32_t plain = plainIn(gBright);
    char text[256];
    for (int x = from; x < to;) {
        std::size_t n = 0;
        int end = std::min(to, x + static_cast<int>(sizeof text));
        for (; x < end && (cells[x] & NotPlain) == plain; ++x) text[n++] = static_cast<char>(cells[x]);
        gOut.append(text, n);
        if (x == end) continue;
        SetIntensity(cells[x] & WriterBright);
        plain = plainIn(gBright);
        if ((cells[x] & (WriterBright - 1)) < 0x80) continue;  // now plain
        AppendGlyph(cells[x++]);
    }
    std::memcpy(&Sent(y, from), cells + from, static_cast<std::size_t>(to - from) * sizeof *cells);
    // In the last column the cursor waits for the next character or goes
    // on, as the terminal has it: not known.
    gColumn = to;
    if (gColumn == gColumns) gRow = gColumn = Unknown;
}

// Eight at a time, which the compiler makes into vector stores; cell by
// cell, the tails cleared took a twentieth of the writer's time.
void FillBlank(std::uint32_t* cells, int n) {
    int i = 0;
    for (; i + 8 <= n; i += 8)
        for (int j = 0; j < 8; ++j) cells[i + j] = Blank;
    for (; i < n; ++i) cells[i] = Blank;
}

void ClearTail(int y, int x) {
    MoveTo(y, x);
    SetIntensity(false);
    gOut += gS.ClearLine;
    FillBlank(&Sent(y, x), gColumns - x);
    gHashStale[static_cast<std::size_t>(y)] = 1;
}

void ClearAll() {
    SetIntensity(false);
    if (!gS.Clear.empty()) {
        gOut += gS.Clear;
        std::fill(gSent.begin(), gSent.end(), Blank);
        SentRowsChanged(0, gLines - 1);
        gRow = gColumn = 0;
        return;
    }
    for (int y = 0; y < gLines; ++y) ClearTail(y, 0);
}

const std::uint32_t* Row(const std::vector<std::uint32_t>& cells, int y) {
    return &cells[static_cast<std::size_t>(y) * static_cast<std::size_t>(gColumns)];
}
bool SameRow(const std::uint32_t* a, const std::uint32_t* b) {
    return std::memcmp(a, b, static_cast<std::size_t>(gColumns) * sizeof *a) == 0;
}
constexpr long RunCost = 6;

std::vector<std::uint32_t> gBlankRow;
// Where the row's blank tail starts.
int BlankTail(const std::uint32_t* row) {
    int tail = gColumns;
    while (tail >= 4 && std::memcmp(row + tail - 4, gBlankRow.data(), 4 * sizeof *row) == 0) tail -= 4;
    while (tail > 0 && row[tail - 1] == Blank) --tail;
    return tail;
}

// Roughly what turning one row into another costs: the cells that differ,
// each run of them a move as well, a blank tail at the price of clearing it.
// tail: where want's blank tail starts.
long RowCost(const std::uint32_t* want, const std::uint32_t* shown, int tail) {
    long n = 0;
    for (int x = FirstDiffering(want, shown, 0, tail); x < tail; x = FirstDiffering(want, shown, x, tail)) {
        n += RunCost;
        for (; x < tail && want[x] != shown[x]; ++x) ++n;
    }
    if (FirstDiffering(shown, gBlankRow.data(), tail, gColumns) < gColumns)
        n += static_cast<long>(gS.ClearLine.size());
    return n;
}
long FromBlank(const std::uint32_t* want) {
    long n = 0;
    for (int x = 0; x < gColumns; ++x) n += want[x] != Blank;
    return n;
}

// The terminal's own string for moving a region's rows k rows (up for k
// above 0), in one where it has one.
std::string MakeShift(int k) {
    int n = std::abs(k);
    const std::string& one = k > 0 ? gS.Index : gS.ReverseIndex;
    std::string each;
    for (int i = 0; i < n; ++i) each += one;
    const char* many = k > 0 ? gS.Indexes : gS.ReverseIndexes;
    if (n > 1 && many != nullptr) {
        std::string once = Expand(tiparm(many, n));
        if (once.size() < each.size()) return once;
    }
    return each;
}

// Made once each: tiparm is dear.
std::vector<std::string> gShifts;  // index: k + gLines - 1
const std::string& ShiftBy(int k) {
    std::string& shift = gShifts[static_cast<std::size_t>(k + gLines - 1)];
    if (shift.empty()) shift = MakeShift(k);
    return shift;
}

// The string that sets each region, made once; by top x lines + bottom,
// for the few regions a run uses.
std::unordered_map<std::size_t, std::string> gRegions;
const std::string& Region(int top, int bottom) {
    auto at = static_cast<std::size_t>(top) * static_cast<std::size_t>(gLines) + static_cast<std::size_t>(bottom);
    std::string& r = gRegions[at];
    if (r.empty()) r = Expand(tiparm(gS.Region, top, bottom));
    return r;
}

long gRegionCost = 0;

struct Shift {
    int Top = 0, Bottom = 0, By = 0;  // By > 0: rows move up
    long Gain = 0;
    int Rows = 0;  // rows brought where they belong
};
bool SameShift(const Shift& a, const Shift& b) { return a.Top == b.Top && a.Bottom == b.Bottom && a.By == b.By; }
Shift gMoved;  // rows moved in want, told for the next WriteScreen

// Each wanted row's cost as the terminal shows it now and from blank,
// worked out once an update: every shift weighed needs them.
struct RowCosts {
    const std::uint32_t* Want = nullptr;
    std::vector<long> Shown, Blanked;
    std::vector<int> Tails;
    void Start(const std::uint32_t* want) {
        Want = want;
        Shown.assign(static_cast<std::size_t>(gLines), -1);
        Blanked.assign(static_cast<std::size_t>(gLines), -1);
        Tails.assign(static_cast<std::size_t>(gLines), -1);
    }
    // Row r of want against row `from` of the terminal.
    long Cost(int r, int from) {
        int& tail = Tails[static_cast<std::size_t>(r)];
        if (tail < 0) tail = BlankTail(Want + r * gColumns);
        return RowCost(Want + r * gColumns, Row(gSent, from), tail);
    }
    long Now(int r) {
        long& c = Shown[static_cast<std::size_t>(r)];
        if (c < 0) c = Cost(r, r);
        return c;
    }
    long FromBlankRow(int r) {
        long& c = Blanked[static_cast<std::size_t>(r)];
        if (c < 0) c = FromBlank(Want + r * gColumns);
        return c;
    }
};

// What shifting the region gains, row by row: rows that move apart in
// want (a blank row between runs that moved alike) are moved as one.
long SpanGain(RowCosts& costs, int top, int bottom, int by, long cost) {
    long gain = -cost;
    for (int r = top; r <= bottom; ++r) {
        int from = r + by;
        long after = from >= top && from <= bottom ? costs.Cost(r, from) : costs.FromBlankRow(r);
        gain += costs.Now(r) - after;
    }
    return gain;
}

// Where rows of the terminal show, one or more rows away, what they
// should: the region moved by the terminal's own scroll, when that costs
// less than writing the rows again.
// A few cells of a row, enough to tell most rows apart before comparing them.
std::uint64_t RowHash(const std::uint32_t* row) {
    static constexpr int Looked[] = {1, 2, 3, 7, 15, 31, 63};
    constexpr std::uint64_t Prime = 1099511628211u;
    std::uint64_t h = row[0];
    if (gColumns > 63)
        for (int x : Looked) h = h * Prime ^ row[x];
    else
        for (int x : Looked)
            if (x < gColumns) h = h * Prime ^ row[x];
    return h;
}
// One bit of 64 for each hash, so that most rows shown nowhere are told
// at once.
std::uint64_t HashBit(std::uint64_t hash) { return std::uint64_t{1} << (hash >> 58); }

// The shift estimated to gain most, and the one that brings the most rows
// into place whatever the estimate says: the update is made and measured
// with each.
struct Shifts {
    Shift ByGain, Widest;
};

Shifts BestShifts(const std::uint32_t* want, const std::vector<char>& changed) {
    Shifts found;
    Shift& best = found.ByGain;
    if (gS.Region == nullptr || gForgotten) return found;
    // A shift moves at least two rows, each of which must change. Where
    // fewer than six changed (the prompt rows, a typed line), the few rows
    // a shift could bring into place were found not to pay for setting the
    // region twice, and looking for them cost a twentieth of the program's
    // work; the windows that move change more.
    constexpr long FewestChanged = 6;
    if (std::count(changed.begin(), changed.end(), 1) < FewestChanged) return found;
    // Only a row that differs, is not blank (a clear costs little) and is
    // shown elsewhere can be moved into place.
    static std::vector<bool> differs;
    static std::vector<std::uint64_t> wanted;
    differs.assign(static_cast<std::size_t>(gLines), false);
    wanted.resize(static_cast<std::size_t>(gLines));
    const std::vector<std::uint64_t>& shown = gSentHash;
    bool hashed = false;
    std::uint64_t shownBits = 0;
    // How far rows would move: from row y to r, r - y (above 0: up).
    static std::vector<int> offsets;
    offsets.assign(static_cast<std::size_t>(2 * gLines), 0);
    bool movable = false;
    for (int y = 0; y < gLines; ++y) {
        const std::uint32_t* w = want + y * gColumns;
        auto at = static_cast<std::size_t>(y);
        if (!changed[at] || SameRow(w, Row(gSent, y)) ||
            std::all_of(w, w + gColumns, [](std::uint32_t cell) { return cell == Blank; }))
            continue;
        differs[at] = true;
        if (!hashed) {
            for (int r = 0; r < gLines; ++r) {
                auto sentAt = static_cast<std::size_t>(r);
                if (gHashStale[sentAt]) gSentHash[sentAt] = RowHash(Row(gSent, r));
                gHashStale[sentAt] = 0;
                shownBits |= HashBit(gSentHash[sentAt]);
            }
            hashed = true;
        }
        wanted[at] = RowHash(w);
        if ((shownBits & HashBit(wanted[at])) == 0) continue;
        for (int r = 0; r < gLines; ++r) {
            if (r == y || shown[static_cast<std::size_t>(r)] != wanted[at] || !SameRow(w, Row(gSent, r))) continue;
            ++offsets[static_cast<std::size_t>(r - y + gLines)];
            movable = true;
        }
    }
    if (!movable) return found;
    if (gRegionCost == 0) gRegionCost = static_cast<long>(Region(0, gLines - 1).size());
    long region = gRegionCost;
    static RowCosts costs;
    costs.Start(want);
    auto consider = [&](const Shift& here) {
        if (here.Gain > best.Gain) best = here;
        Shift& widest = found.Widest;
        if (here.Rows > 2 && (here.Rows > widest.Rows || (here.Rows == widest.Rows && here.Gain > widest.Gain)))
            widest = here;
    };
    for (int k = 1; k < gLines; ++k) {
        for (int dir : {1, -1}) {
            // One row brought into place seldom pays for setting the region
            // twice, and weighing each such shift cost more than it saved.
            if (offsets[static_cast<std::size_t>(dir * k + gLines)] < 2) continue;
            long step = static_cast<long>(dir > 0 ? gS.Index.size() : gS.ReverseIndex.size());
            if (step == 0) continue;
            long cost = 2 * region + 8 + static_cast<long>(ShiftBy(dir * k).size());
            int firstRow = -1, lastRow = -1, runs = 0, placed = 0;
            for (int y = 0; y < gLines;) {
                auto match = [&](int row) {
                    int from = row + dir * k;
                    return from >= 0 && from < gLines && differs[static_cast<std::size_t>(row)] &&
                           wanted[static_cast<std::size_t>(row)] == shown[static_cast<std::size_t>(from)] &&
                           SameRow(want + row * gColumns, Row(gSent, from));
                };
                if (!match(y)) {
                    ++y;
                    continue;
                }
                int a = y;
                while (y < gLines && match(y)) ++y;
                int b = y - 1;
                int top = dir > 0 ? a : a - k;
                int bottom = dir > 0 ? b + k : b;
                long gain = -cost;
                for (int r = a; r <= b; ++r) gain += costs.Now(r);
                for (int r = dir > 0 ? b + 1 : a - k; r <= (dir > 0 ? b + k : a - 1); ++r)
                    gain -= costs.FromBlankRow(r) - costs.Now(r);
                int rows = b - a + 1;
                Shift here{top, bottom, dir * k, gain, rows};
                consider(here);
                if (firstRow < 0) firstRow = a;
                lastRow = b;
                ++runs;
                placed += rows;
            }
            if (runs > 1) {
                int top = dir > 0 ? firstRow : firstRow - k;
                int bottom = dir > 0 ? lastRow + k : lastRow;
                consider({top, bottom, dir * k, SpanGain(costs, top, bottom, dir * k, cost), placed});
            }
        }
    }
    return found;
}

void Scroll(const Shift& s) {
    SetIntensity(false);  // rows brought in take the current attributes
    gOut += Region(s.Top, s.Bottom);
    gRow = gColumn = Unknown;
    MoveTo(s.By > 0 ? s.Bottom : s.Top, 0);
    gOut += ShiftBy(s.By);
    gOut += Region(0, gLines - 1);
    gRow = gColumn = Unknown;
    SentRowsChanged(s.Top, s.Bottom);
    MoveRows(gSent, gColumns, s.Top, s.Bottom, s.By, Blank);
}

// The row's cells that differ, run by run; a blank tail cleared at once
// where that is shorter than writing its changed cells.
void ChangeRow(int y, const std::uint32_t* w, std::uint32_t* sent) {
    int x = FirstDiffering(w, sent, 0, gColumns);
    if (x == gColumns) return;
    gHashStale[static_cast<std::size_t>(y)] = 1;
    int tail = -1;  // where the row's blank tail starts, found once a run reaches a blank
    for (; x < gColumns; x = FirstDiffering(w, sent, x, gColumns)) {
        int end = x + 1;
        bool blank = w[x] == Blank;
        for (; end < gColumns && w[end] != sent[end]; ++end) blank = blank || w[end] == Blank;
        if (blank && tail < 0) tail = BlankTail(w);
        int clearAt = std::max(x, tail);
        if (blank && clearAt < end && static_cast<std::size_t>(gColumns - clearAt) > gS.ClearLine.size()) {
            if (clearAt > x) PutRun(y, x, clearAt, w);
            ClearTail(y, clearAt);
            return;
        }
        PutRun(y, x, end, w);
        x = end;
    }
}

// The cells of want that differ, by the cheapest way, then the cursor.
void Change(const std::uint32_t* want, const std::vector<char>& changed, int cursorRow, int cursorColumn,
            bool normalAfter) {
    for (int y = 0; y < gLines; ++y) {
        const std::uint32_t* w = want + static_cast<std::ptrdiff_t>(y) * gColumns;
        std::uint32_t* sent = &Sent(y, 0);
        if (changed[static_cast<std::size_t>(y)]) ChangeRow(y, w, sent);
    }
    MoveTo(cursorRow, cursorColumn);
    if (normalAfter) SetIntensity(false);
}

// The writer's state with an update made so far, to make it another way.
// Kept in buffers that last, so that a trial takes no fresh memory.
struct Written {
    std::vector<std::uint32_t> Sent;
    int Row = Unknown, Column = Unknown, Bright = Unknown;
    std::string Out;
};
void Keep(Written& w) {
    w.Sent = gSent;
    w.Row = gRow;
    w.Column = gColumn;
    w.Bright = gBright;
    w.Out = gOut;
}
void Restore(const Written& w) {
    gSent = w.Sent;
    SentRowsChanged(0, gLines - 1);
    gRow = w.Row;
    gColumn = w.Column;
    gBright = w.Bright;
    gOut = w.Out;
}

// One write; on a failure or a signal that ends the run what reached the
// terminal is not known.
void Send() {
    const char* at = gOut.data();
    std::size_t left = gOut.size();
    while (left > 0) {
        ssize_t n = write(STDOUT_FILENO, at, left);
        if (n > 0) {
            at += n;
            left -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR && PendingSignal() == 0) continue;
        if (n < 0 && errno == EAGAIN && PendingSignal() == 0) {
            pollfd fd{STDOUT_FILENO, POLLOUT, 0};
            poll(&fd, 1, -1);
            continue;
        }
        break;
    }
    if (left > 0) ForgetTerminal(gLines, gColumns);
}

}  // namespace

bool StartWriter(const char* bright, bool utf8) {
    gActive = false;
    gUtf8 = utf8;
    // Terminals that wrap at once from the last column (am without xenl),
    // that need the normal intensity to move (no msgr), that spend a cell
    // on an attribute (xmc), or that lack what the writer builds on keep
    // the ncurses path: it knows each of these ways.
    bool wrapsAtOnce = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
    if (wrapsAtOnce || tigetflag("msgr") <= 0 || tigetnum("xmc") > 0) return false;
    gS = {};
    gS.Place = Capability("cup");
    const char* normal = Capability("sgr0");
    const char* clearLine = Capability("el");
    if (gS.Place == nullptr || clearLine == nullptr || (bright != nullptr && normal == nullptr)) return false;
    if (bright != nullptr) {
        if (std::strcmp(bright, "sgr") == 0) {
            const char* sgr = Capability("sgr");
            gS.BrightOn = Expand(tiparm(sgr, 0, 0, 0, 0, 0, 1, 0, 0, 0));
        } else {
            gS.BrightOn = Expand(Capability(bright));
        }
        gS.Normal = Expand(normal);
    }
    gS.ClearLine = Expand(clearLine);
    gS.Clear = Expand(Capability("clear"));
    const char* cr = Capability("cr");
    gS.Return = cr ? Expand(cr) : "\r";
    gS.Down = Expand(Capability("cud1"));
    gS.Back = Expand(Capability("cub1"));
    gS.Up = Expand(Capability("cuu1"));
    gS.RowPlace = Capability("vpa");
    gS.Indexes = Capability("indn");
    gS.ReverseIndexes = Capability("rin");
    gS.Region = Capability("csr");
    gS.Index = Expand(Capability("ind"));
    gS.ReverseIndex = Expand(Capability("ri"));
    gActive = true;
    return true;
}

bool WriterActive() { return gActive; }

void ForgetTerminal(int height, int width) {
    if (height != gLines || width != gColumns) {
        gLines = height;
        gColumns = width;
        gPlaces.assign(static_cast<std::size_t>(height) * static_cast<std::size_t>(width), std::string());
        gRowPlaces.assign(static_cast<std::size_t>(height), std::string());
        gBlankRow.assign(static_cast<std::size_t>(width), Blank);
        gRegions.clear();
        gRegionCost = 0;
        gShifts.assign(static_cast<std::size_t>(std::max(2 * height - 1, 0)), std::string());
    }
    // Numbers grow with the row and column: the top left's strings are the shortest.
    gShortestJump = 0;
    if (gActive && height > 0 && width > 0) {
        gShortestJump = Place(0, 0).size();
        if (gS.RowPlace != nullptr) gShortestJump = std::min(gShortestJump, RowPlace(0).size());
    }
    gSent.assign(static_cast<std::size_t>(height) * static_cast<std::size_t>(width), WriterUnknown);
    gChanged.assign(static_cast<std::size_t>(height), 1);
    gSentHash.assign(static_cast<std::size_t>(height), 0);
    gHashStale.assign(static_cast<std::size_t>(height), 1);
    gForgotten = true;
    gRow = gColumn = gBright = Unknown;
}

void RowWanted(int row) { gChanged[static_cast<std::size_t>(row)] = 1; }

void MoveRows(std::vector<std::uint32_t>& cells, int width, int top, int bottom, int by, std::uint32_t brought) {
    int k = std::abs(by);
    auto at = [&](int y) { return cells.begin() + static_cast<std::ptrdiff_t>(y) * width; };
    if (by > 0) {
        std::copy(at(top + k), at(bottom + 1), at(top));
        std::fill(at(bottom + 1 - k), at(bottom + 1), brought);
    } else {
        std::copy_backward(at(top), at(bottom + 1 - k), at(bottom + 1));
        std::fill(at(top), at(top + k), brought);
    }
}

bool RowsMoved(int top, int bottom, int by) {
    const std::string& step = by > 0 ? gS.Index : gS.ReverseIndex;
    if (!gActive || gForgotten || gS.Region == nullptr || step.empty() || by == 0 || bottom - top < std::abs(by))
        return false;
    gMoved = {top, bottom, by};
    return true;
}

void WriteScreen(const std::uint32_t* want, int cursorRow, int cursorColumn, bool normalAfter) {
    gOut.clear();
    if (gForgotten) {
        ClearAll();
        gForgotten = false;
    }
    static std::vector<char> changed;
    changed = gChanged;
    std::fill(gChanged.begin(), gChanged.end(), 0);
    if (gMoved.By != 0) {
        // The rows moved need no look unless the caller changed them since;
        // the rows brought in blank do.
        Scroll(gMoved);
        int k = std::abs(gMoved.By), first = gMoved.By > 0 ? gMoved.Bottom + 1 - k : gMoved.Top;
        std::fill(changed.begin() + first, changed.begin() + first + k, 1);
        gMoved = {};
    }
    // The shifts are chosen on an estimate: the update is made both ways
    // when one is taken, and the shorter sent.
    Shifts first = BestShifts(want, changed);
    if (first.ByGain.By == 0 && first.Widest.By == 0) {
        Change(want, changed, cursorRow, cursorColumn, normalAfter);
        if (!gOut.empty()) Send();
        return;
    }
    static Written before, best;
    Keep(before);
    bool tried = false;
    for (bool widest : {false, true}) {
        // Starting from the same shift, the widest way seldom ends elsewhere.
        if (widest && tried && SameShift(first.Widest, first.ByGain)) break;
        bool shifted = false;
        static std::vector<char> rows;
        rows = changed;
        for (int n = 0; n < 4; ++n) {
            Shifts next = n == 0 ? first : BestShifts(want, rows);
            Shift s = widest ? next.Widest : next.ByGain;
            if (s.By == 0) break;
            Scroll(s);
            std::fill(rows.begin() + s.Top, rows.begin() + s.Bottom + 1, 1);
            shifted = true;
        }
        if (!shifted) continue;
        Change(want, rows, cursorRow, cursorColumn, normalAfter);
        if (!tried || gOut.size() < best.Out.size()) Keep(best);
        tried = true;
        Restore(before);
    }
    // Where the rows that move are worth that much, writing them all again
    // is not worked out to be sure: it would cost more than the trials. No
    // shift estimated to gain 64 bytes or more was found to lose.
    constexpr long SureGain = 64;
    if (tried && first.ByGain.Gain >= SureGain) {
        Restore(best);
    } else {
        Change(want, changed, cursorRow, cursorColumn, normalAfter);
        if (tried && best.Out.size() < gOut.size()) Restore(best);
    }
    if (!gOut.empty()) Send();
}
