#include "console/terminal_output.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cwchar>
#include <string_view>
#include <vector>

#include <ncursesw/curses.h>
#include <ncursesw/term.h>

#include "console/cp437.h"
#include "console/first_differing.h"
#include "console/screen_writer.h"
#include "console/signals.h"
#include "console/terminal.h"

namespace {

constexpr std::string_view SmallNotice = "Please make the terminal 80 x 24 or larger.";

constexpr std::uint32_t BrightBit = 1u << 8;
constexpr std::uint32_t NoticeBit = 1u << 16;
// A typed character: its code in the low 16 bits.
constexpr std::uint32_t TypedBit = 1u << 31;
constexpr std::uint32_t TypedBrightBit = 1u << 30;
constexpr std::uint32_t Unknown = ~0u;

// A cell of a byte is its own key as a word: the byte, and the intensity
// just above it.
static_assert(std::bit_cast<std::uint32_t>(Cell{0x41, true}) == (0x41 | BrightBit));
std::uint32_t CellKey(const Cell& c) {
    auto word = std::bit_cast<std::uint32_t>(c);
    if (word < NoticeBit) return word;
    return TypedBit | (c.Bright ? TypedBrightBit : 0) | c.Typed;
}

// Every model cell's glyph, made once: bytes 0-255 dim, then bright.
cchar_t gGlyphs[512];
// The same as narrow characters, 0 where the glyph is not ASCII: ncurses
// takes a run of these without looking up each character's width.
chtype gNarrowGlyphs[512];
std::vector<cchar_t> gRun;  // one row's changed cells, handed to ncurses at once
std::vector<chtype> gNarrowRun;

attr_t gBright = A_BOLD;

// For the writer: each model cell's glyph with its intensity, made once,
// and what every terminal cell should show.
std::uint32_t gCodes[512];
std::vector<std::uint32_t> gWant;
bool gShowsBright = true;

std::uint32_t Coded(const ShownCell& cell) { return cell.Glyph | (cell.Bright && gShowsBright ? WriterBright : 0); }

// A byte's code from the table, inline; typed characters and the notice's
// worked out.
std::uint32_t CodeOfOther(std::uint32_t key, bool utf8) {
    if (key & TypedBit) return Coded(TypedGlyphFor(key & 0xFFFF, key & TypedBrightBit, utf8));
    return Coded({key & 0xFF, true});
}
inline std::uint32_t CodeFor(std::uint32_t key, bool utf8) {
    return key < 512 ? gCodes[key] : CodeOfOther(key, utf8);
}

// The capability that shows bright text, by its terminfo name.
const char* BrightCapability(BrightAs bright) {
    switch (bright) {
        case BrightAs::Bold: {
            const char* bold = tigetstr("bold");
            return bold != nullptr && bold != reinterpret_cast<char*>(-1) ? "bold" : "sgr";
        }
        case BrightAs::Standout: return "smso";
        case BrightAs::Reverse: return "rev";
        case BrightAs::Underline: return "smul";
        case BrightAs::Nothing: break;
    }
    return nullptr;
}

cchar_t Glyph(char32_t glyph, bool bright) {
    wchar_t text[2] = {static_cast<wchar_t>(glyph), 0};
    cchar_t cc;
    setcchar(&cc, text, bright ? gBright : A_NORMAL, 0, nullptr);
    return cc;
}

attr_t AttributeFor(BrightAs bright) {
    switch (bright) {
        case BrightAs::Bold: return A_BOLD;
        case BrightAs::Standout: return A_STANDOUT;
        case BrightAs::Reverse: return A_REVERSE;
        case BrightAs::Underline: return A_UNDERLINE;
        case BrightAs::Nothing: break;
    }
    return A_NORMAL;
}

// Where a crash's message goes at the current size: the bottom row,
// cleared, in plain text, keypad keys back to what the shell expects.
void PrepareLeave(int rows) {
    const char* cup = tigetstr("cup");
    bool placed = cup != nullptr && cup != reinterpret_cast<char*>(-1);
    SetCrashLeave({placed ? tiparm(cup, rows - 1, 0) : nullptr, tigetstr("sgr0"), tigetstr("el"), tigetstr("rmkx")});
}

// The model's cells that terminal row y shows, from its first column on.
const Cell* ViewRow(const Screen& s, const Viewport& v, int y) {
    return &s.Cells[static_cast<std::size_t>(v.TopRow - 1 + y)][static_cast<std::size_t>(v.LeftColumn - 1)];
}

// What one terminal cell should hold.
std::uint32_t Want(const Screen& s, const Viewport& v, int height, int y, int x) {
    if (y < v.RowsShown && x < v.ColumnsShown) return CellKey(ViewRow(s, v, y)[x]);
    if (v.Notice && y == height - 1 && x < static_cast<int>(SmallNotice.size()))
        return NoticeBit | static_cast<unsigned char>(SmallNotice[static_cast<std::size_t>(x)]);
    return 0;
}

// Hands ncurses the cells of a row that differ from what it holds, a run
// at a time; it then sends only what changed on the terminal.
void PresentRow(Terminal& t, const Screen& s, const Viewport& v, int y) {
    std::uint32_t* shown = &t.Shown[static_cast<std::size_t>(y) * static_cast<std::size_t>(t.Columns)];
    for (int x = 0; x < t.Columns;) {
        std::uint32_t want = Want(s, v, t.Lines, y, x);
        if (shown[x] == want) {
            ++x;
            continue;
        }
        int start = x;
        std::size_t n = 0;
        bool narrow = true;
        do {
            shown[x] = want;
            chtype ch = want & TypedBit ? 0 : want & NoticeBit ? (want & 0xFF) | gBright : gNarrowGlyphs[want];
            narrow = narrow && ch != 0;
            gNarrowRun[n++] = ch;
            if (++x == t.Columns) break;
            want = Want(s, v, t.Lines, y, x);
        } while (shown[x] != want);
        if (narrow) {
            mvaddchnstr(y, start, gNarrowRun.data(), static_cast<int>(n));
            continue;
        }
        for (std::size_t i = 0; i < n; ++i) {
            std::uint32_t key = shown[static_cast<std::size_t>(start) + i];
            if (key & TypedBit) {
                ShownCell cell = TypedGlyphFor(key & 0xFFFF, key & TypedBrightBit, t.Decoder.Utf8);
                gRun[i] = Glyph(cell.Glyph, cell.Bright);
            } else {
                gRun[i] = key & NoticeBit ? Glyph(key & 0xFF, true) : gGlyphs[key];
            }
        }
        mvadd_wchnstr(y, start, gRun.data(), static_cast<int>(n));
    }
}

// The writer's row: what ncurses would be handed, kept as the cells to show.
void WantRow(Terminal& t, const Screen& s, const Viewport& v, int y) {
    auto at = static_cast<std::size_t>(y) * static_cast<std::size_t>(t.Columns);
    std::uint32_t* shown = &t.Shown[at];
    std::uint32_t* want = &gWant[at];
    bool changed = false;
    auto take = [&](int x, std::uint32_t key) {
        if (shown[x] == key) return;
        shown[x] = key;
        want[x] = CodeFor(key, t.Decoder.Utf8);
        changed = true;
    };
    int x = 0;
    if (y < v.RowsShown) {
        const Cell* cells = ViewRow(s, v, y);
        int shownColumns = std::min(v.ColumnsShown, t.Columns);
        // A cell of a byte is its own key as a word, so the row is compared
        // with what is shown a word at a time; a typed character's cell
        // differs as a word. The cells from the first that differs to the
        // last are all taken again, without a test each: a test a cell cost
        // more than the cells taken needlessly.
        int first = FirstDiffering(cells, shown, 0, shownColumns);
        int last = LastDiffering(cells, shown, first, shownColumns);
        for (x = first; x < last; ++x) {
            // A byte's cell is its key and a place in the table.
            auto word = std::bit_cast<std::uint32_t>(cells[x]);
            std::uint32_t key = word < 512 ? word : CellKey(cells[x]);
            shown[x] = key;
            want[x] = word < 512 ? gCodes[word] : CodeOfOther(key, t.Decoder.Utf8);
        }
        changed = first < last;
        x = shownColumns;
    }
    for (; x < t.Columns; ++x) take(x, Want(s, v, t.Lines, y, x));
    if (changed) RowWanted(y);
}

// Whether a model row shows as it is (on terminal row `at`, its own by
// default): its cells are the keys shown, where none is a typed character.
// A row written again is mostly the same.
bool ShownAsIs(const Terminal& t, const Screen& s, const Viewport& v, int y, int at = -1) {
    auto width = static_cast<std::size_t>(std::min(v.ColumnsShown, t.Columns));
    auto row = static_cast<std::size_t>(at < 0 ? y : at);
    return std::memcmp(ViewRow(s, v, y), &t.Shown[row * static_cast<std::size_t>(t.Columns)], width * sizeof(Cell)) ==
           0;
}

// Where most rows shown would, once moved `by` rows (up for by above 0),
// show the model's rows, the terminal's rows are moved alike, at once:
// finding them moved row by row cost more than all the rest of the update.
// The rows moved are those from the first to the last that match and are
// not cleared, so that the rows around them stay where they are.
bool MoveShownRows(Terminal& t, const Screen& s, const Viewport& v, int by) {
    int rows = v.RowsShown, k = std::abs(by);
    if (by == 0 || k >= rows) return false;
    static constexpr std::array<Cell, ScreenColumns> Cleared{};
    auto width = static_cast<std::size_t>(std::min(v.ColumnsShown, t.Columns));
    int moved = 0, first = -1, last = -1;
    for (int y = std::max(0, -by); y < rows - std::max(0, by); ++y) {
        if (!ShownAsIs(t, s, v, y, y + by)) continue;
        ++moved;
        if (std::memcmp(ViewRow(s, v, y), Cleared.data(), width * sizeof(Cell)) == 0) continue;
        if (first < 0) first = y;
        last = y;
    }
    if (first < 0 || 2 * moved < rows - k) return false;
    int top = by > 0 ? first : first - k, bottom = by > 0 ? last + k : last;
    if (!RowsMoved(top, bottom, by)) return false;
    MoveRows(t.Shown, t.Columns, top, bottom, by, Unknown);
    MoveRows(gWant, t.Columns, top, bottom, by, WriterUnknown);
    return true;
}

// A line that ran onto the last row moved the model's rows up since the
// last update; the editor then draws the screen whole again, most of it
// where it was before the scroll.
void FollowModelScroll(Terminal& t, const Screen& s, const Viewport& v) {
    long scrolled = s.Scrolls - t.SentScrolls;
    int back = t.ScrolledBy;
    t.ScrolledBy = 0;
    if (scrolled > 0 && scrolled < v.RowsShown) {
        if (MoveShownRows(t, s, v, static_cast<int>(scrolled))) t.ScrolledBy = static_cast<int>(scrolled);
    } else if (scrolled == 0 && back > 0) {
        MoveShownRows(t, s, v, -back);
    }
}

// The first of `shown` rows or columns: the first of all while the
// cursor is among them, else just far enough on that the cursor is the last.
int FirstShown(int shown, int cursor) { return shown > 0 && cursor > shown ? cursor - shown + 1 : 1; }

}  // namespace

Viewport ViewportFor(int height, int width, int cursorRow, int cursorColumn) {
    Viewport v{};
    v.Notice = width < ScreenColumns || height < ScreenRows - 1;
    v.RowsShown = std::clamp(v.Notice ? height - 1 : height, 0, ScreenRows);
    v.TopRow = FirstShown(v.RowsShown, cursorRow);
    v.ColumnsShown = std::clamp(width, 0, ScreenColumns);
    v.LeftColumn = FirstShown(v.ColumnsShown, cursorColumn);
    return v;
}

ShownCell GlyphFor(std::uint8_t byte, bool bright, bool utf8) {
    if (utf8) return {Cp437Glyph(byte), bright};
    if (byte == 0) return {U' ', bright};
    return {byte >= 32 && byte < 127 ? char32_t{byte} : U'?', bright};
}

ShownCell TypedGlyphFor(char32_t typed, bool bright, bool utf8) {
    if (!utf8) return {U'?', bright};
    // One cell each, or the grid would shift: a wide or zero-width
    // character shows as the replacement character.
    return {wcwidth(static_cast<wchar_t>(typed)) == 1 ? typed : U'\uFFFD', bright};
}

void MakeGlyphs(const Terminal& t) {
    gBright = AttributeFor(t.Bright);
    for (std::uint32_t key = 0; key < 512; ++key) {
        ShownCell cell = GlyphFor(static_cast<std::uint8_t>(key & 0xFF), key & BrightBit, t.Decoder.Utf8);
        gGlyphs[key] = Glyph(cell.Glyph, cell.Bright);
        gNarrowGlyphs[key] = cell.Glyph < 128 ? (cell.Glyph | (cell.Bright ? gBright : A_NORMAL)) : 0;
    }
    gShowsBright = t.Bright != BrightAs::Nothing;
    for (std::uint32_t key = 0; key < 512; ++key)
        gCodes[key] = Coded(GlyphFor(static_cast<std::uint8_t>(key & 0xFF), key & BrightBit, t.Decoder.Utf8));
    StartWriter(BrightCapability(t.Bright), t.Decoder.Utf8);
}

void FollowSize(Terminal& t) {
    struct winsize ws {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
        resize_term(ws.ws_row, ws.ws_col);
    t.Lines = LINES;
    t.Columns = COLS;
    PrepareLeave(t.Lines);
    t.Shown.assign(static_cast<std::size_t>(t.Lines) * static_cast<std::size_t>(t.Columns), Unknown);
    gRun.resize(static_cast<std::size_t>(t.Columns));
    gNarrowRun.resize(static_cast<std::size_t>(t.Columns));
    gWant.assign(t.Shown.size(), WriterUnknown);
    t.SentValid = false;
    if (WriterActive())
        ForgetTerminal(t.Lines, t.Columns);
    else
        clearok(curscr, TRUE);
}

void LeaveCursorAtBottom(Terminal& t) {
    if (WriterActive()) {
        WriteScreen(gWant.data(), t.Lines - 1, 0, true);
        return;
    }
    move(t.Lines - 1, 0);
    refresh();
}

bool LeaveLastScreen(Terminal& t) {
    std::uint32_t* last = &t.Shown[static_cast<std::size_t>(t.Lines - 1) * static_cast<std::size_t>(t.Columns)];
    // The notice speaks to a running program; the screen left behind is the
    // editor's alone.
    if (std::any_of(last, last + t.Columns, [](std::uint32_t key) { return key != Unknown && key & NoticeBit; })) {
        if (!WriterActive()) {
            move(t.Lines - 1, 0);
            clrtoeol();
        }
        std::fill(last, last + t.Columns, 0);
        std::fill(gWant.end() - t.Columns, gWant.end(), gCodes[0]);
        if (WriterActive()) RowWanted(t.Lines - 1);
    }
    LeaveCursorAtBottom(t);
    return !std::all_of(last, last + t.Columns, [](std::uint32_t key) {
        unsigned glyph = key & 0xFF;
        return (key & TypedBit) == 0 && (glyph == 0 || glyph == ' ');
    });
}

void PresentScreen(Terminal& t, const Screen& s) {
    if (TakeContinue()) {
        TakeResize();
        ResumeTerminal(t);
    }
    if (TakeResize()) FollowSize(t);
    Viewport v = ViewportFor(t.Lines, t.Columns, s.Row, s.Column);
    // Only rows written since the last time are looked at cell by cell.
    bool sameView = t.SentValid && t.SentTop == v.TopRow && t.SentLeft == v.LeftColumn;
    if (sameView && WriterActive()) FollowModelScroll(t, s, v);
    for (int y = 0; y < t.Lines; ++y) {
        bool modelRow = y < v.RowsShown;
        auto row = static_cast<std::size_t>(v.TopRow - 1 + y);
        if (sameView && (!modelRow || s.RowStamps[row] == t.SentStamps[row] || ShownAsIs(t, s, v, y))) {
            if (modelRow) t.SentStamps[row] = s.RowStamps[row];
            continue;
        }
        if (WriterActive())
            WantRow(t, s, v, y);
        else
            PresentRow(t, s, v, y);
        if (modelRow) t.SentStamps[row] = s.RowStamps[row];
    }
    t.SentTop = v.TopRow;
    t.SentLeft = v.LeftColumn;
    t.SentScrolls = s.Scrolls;
    t.SentValid = true;
    int y = std::clamp(s.Row - v.TopRow, 0, std::max(v.RowsShown - 1, 0));
    int x = std::clamp(s.Column - v.LeftColumn, 0, std::max(v.ColumnsShown - 1, 0));
    if (WriterActive()) {
        WriteScreen(gWant.data(), y, x);
        return;
    }
    move(y, x);
    refresh();
}
