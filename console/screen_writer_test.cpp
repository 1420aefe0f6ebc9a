// The writer on its own, under several descriptions and at sizes that
// change between runs: random screens one after another, rows moved (found
// by the writer, or told), changed, blanked and made bright, each update read back through libvterm,
// which must then show every cell and the cursor as wanted. The screens are
// built from few rows so that rows move often.
#include "console/screen_writer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <regex>
#include <string>
#include <vector>

extern "C" {
#include <vterm.h>
}

// After libvterm: term.h makes every capability's name a macro.
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

namespace {

constexpr std::uint32_t Blank = U' ';

using Screen = std::vector<std::uint32_t>;  // lines x width cells as the writer takes them

// What the writer sends for one update, taken from standard output.
std::string Capture(const Screen& want, int row, int column, bool normalAfter) {
    int pipeFds[2];
    EXPECT_EQ(pipe(pipeFds), 0);
    // Room for a whole update of the largest screen, which is written before it is read.
    fcntl(pipeFds[1], F_SETPIPE_SZ, 1 << 20);
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[1]);
    WriteScreen(want.data(), row, column, normalAfter);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string out;
    char buf[65536];
    for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    close(pipeFds[0]);
    return out;
}

struct Emulator {
    int Lines, Width;
    VTerm* Vt;
    VTermScreen* Shown = nullptr;
    Emulator(int height, int wide) : Lines(height), Width(wide), Vt(vterm_new(height, wide)) {
        vterm_set_utf8(Vt, 1);
        Shown = vterm_obtain_screen(Vt);
        vterm_screen_reset(Shown, 1);
    }
    ~Emulator() { vterm_free(Vt); }
    void Take(const std::string& bytes) { vterm_input_write(Vt, bytes.data(), bytes.size()); }

    // The first cell that is not as wanted, or the cursor, or "".
    std::string Mismatch(const Screen& want, int row, int column) const {
        for (int y = 0; y < Lines; ++y) {
            for (int x = 0; x < Width; ++x) {
                VTermScreenCell cell;
                vterm_screen_get_cell(Shown, VTermPos{y, x}, &cell);
                std::uint32_t shown = cell.chars[0] == 0 ? Blank : cell.chars[0];
                if (cell.attrs.bold) shown |= WriterBright;
                std::uint32_t w = want[static_cast<std::size_t>(y * Width + x)];
                // A blank shows no intensity.
                if ((w & ~WriterBright) == Blank) shown &= ~WriterBright, w &= ~WriterBright;
                if (shown != w)
                    return "row " + std::to_string(y) + " column " + std::to_string(x) + ": shown " +
                           std::to_string(shown) + ", wanted " + std::to_string(w);
            }
        }
        VTermPos cursor;
        vterm_state_get_cursorpos(vterm_obtain_state(Vt), &cursor);
        if (cursor.row != row || cursor.col != column)
            return "cursor at " + std::to_string(cursor.row) + "," + std::to_string(cursor.col) + ", wanted " +
                   std::to_string(row) + "," + std::to_string(column);
        return "";
    }
};

// A few rows to build screens of: text, bright text, a line-drawing glyph,
// one filling the row to the last column, blanks.
std::vector<std::uint32_t> MakeRow(int kind, int width) {
    std::vector<std::uint32_t> row(static_cast<std::size_t>(width), Blank);
    std::string text;
    switch (kind % 6) {
        case 0: text = "Please enter code to change (Normal Character or <###> form):"; break;
        case 1: text = "A      [beg]:<27>(s3B"; break;
        case 2: text = "<INIT>, <FINI>, <DESC>, /DISP, /SAVE, and /QUIT are also valid."; break;
        case 3: text = std::string(static_cast<std::size_t>(width), 'x'); break;
        case 4: text = "Is this acceptable (Y/N)?"; break;
        case 5: break;  // blank
    }
    for (std::size_t i = 0; i < text.size() && i < row.size(); ++i) row[i] = static_cast<unsigned char>(text[i]);
    if (kind % 7 == 1)
        for (std::size_t x = 0; x < 6 && x < row.size(); ++x) row[x] |= WriterBright;
    if (kind % 5 == 2 && row.size() > 10) row[10] = U'\u2500';
    return row;
}

struct ScreenWriterTest : testing::TestWithParam<const char*> {};

TEST_P(ScreenWriterTest, EveryUpdateShowsTheWantedScreenThroughAnEmulator) {
    int error = 0;
    int devnull = open("/dev/null", O_WRONLY);
    ASSERT_EQ(setupterm(GetParam(), devnull, &error), OK) << GetParam() << " is needed (ncurses-term)";
    ASSERT_TRUE(StartWriter("bold", true));
    std::mt19937 random(17);
    // The rows' moves must have been made by the terminal's scroll too.
    const std::regex region("\x1b\\[[0-9]+;[0-9]+r");
    int shifted = 0, told = 0;
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Sizes change between runs, as a resize changes them, which makes the
    // writer's kept strings again.
    const struct {
        int Lines, Width;
    } sizes[] = {{25, 80}, {3, 5}, {1, 1}, {25, 80}, {60, 200}, {24, 80}, {2, 2}, {40, 100}, {25, 80}, {5, 3}};
    for (const auto& size : sizes) {
        const int Lines = size.Lines, Width = size.Width;
        SCOPED_TRACE(testing::Message() << Lines << " x " << Width);
        ForgetTerminal(Lines, Width);
        Emulator term(Lines, Width);
        Screen want(static_cast<std::size_t>(Lines * Width), Blank);
        for (int step = 0; step < 300; ++step) {
            Screen before = want;
            auto row = [&](int y) { return want.begin() + y * Width; };
            switch (pick(5)) {
                case 0: {  // a block of rows moved up or down, rows brought in new
                    if (Lines < 2) break;
                    int top = pick(Lines - 1), bottom = top + 1 + pick(Lines - 1 - top), k = 1 + pick(3);
                    if (k > bottom - top) k = bottom - top;
                    if (pick(2)) {
                        std::copy(row(top + k), row(bottom + 1), row(top));
                        for (int y = bottom + 1 - k; y <= bottom; ++y) {
                            auto r = MakeRow(pick(12), Width);
                            std::copy(r.begin(), r.end(), row(y));
                        }
                        // Told, as a scroll of the model tells it, or left to be found.
                        if (pick(2)) told += RowsMoved(top, bottom, k);
                    } else {
                        std::copy_backward(row(top), row(bottom + 1 - k), row(bottom + 1));
                        for (int y = top; y < top + k; ++y) {
                            auto r = MakeRow(pick(12), Width);
                            std::copy(r.begin(), r.end(), row(y));
                        }
                        if (pick(2)) told += RowsMoved(top, bottom, -k);
                    }
                    break;
                }
                case 1: {  // rows replaced
                    for (int n = 1 + pick(4); n > 0; --n) {
                        auto r = MakeRow(pick(12), Width);
                        std::copy(r.begin(), r.end(), row(pick(Lines)));
                    }
                    break;
                }
                case 2:  // cells changed here and there
                    for (int n = 1 + pick(20); n > 0; --n)
                        want[static_cast<std::size_t>(pick(Lines * Width))] =
                            static_cast<std::uint32_t>('a' + pick(26)) | (pick(3) == 0 ? WriterBright : 0);
                    break;
                case 3: {  // a row's tail blanked
                    int y = pick(Lines);
                    std::fill(row(y) + pick(Width), row(y) + Width, Blank);
                    break;
                }
                case 4:  // nothing changes but the cursor
                    break;
            }
            for (int y = 0; y < Lines; ++y)
                if (!std::equal(row(y), row(y) + Width, before.begin() + y * Width)) RowWanted(y);
            int cursorRow = pick(Lines), cursorColumn = pick(Width);
            std::string bytes = Capture(want, cursorRow, cursorColumn, pick(8) == 0);
            term.Take(bytes);
            if (std::regex_search(bytes, region)) ++shifted;
            std::string fault = term.Mismatch(want, cursorRow, cursorColumn);
            ASSERT_EQ(fault, "") << "step " << step;
        }
    }
    close(devnull);
    EXPECT_GT(shifted, 50) << "updates sent with a row shift";
    EXPECT_GT(told, 20) << "updates told of rows moved";
}

// Each moves the cursor and shifts rows its own way; vt100's strings carry
// padding.
INSTANTIATE_TEST_SUITE_P(Descriptions, ScreenWriterTest,
                         testing::Values("xterm-256color", "vt100", "linux", "screen", "putty"),
                         [](const testing::TestParamInfo<const char*>& param) {
                             std::string name = param.param;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

}  // namespace
