// The driver display and the window the "/DISP" dialog moves.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "editor/display.h"
#include "testing/scripted_run.h"

namespace {

// Draws a record straight onto a console, without the command loop, and reads the rows back from
// the console's model. The record starts zeroed, so no entry is marked until a test defines it.
struct DisplayTest : testing::Test {
    Console con;
    DriverRecord r{};
    void SetUp() override { ClearScreen(con); }
    void Define(int c, const std::string& begin, const std::string& end = "") {
        Assign(r.Codes[c].BeginSeq, begin);
        Assign(r.Codes[c].EndSeq, end);
        // The mark is the code itself, so Define(0, ...) leaves entry 0 with mark 0, which means
        // not defined; a test that wants it listed must set the mark afterwards.
        SetMark(r.Codes[c], static_cast<std::uint16_t>(c));
    }
    std::vector<std::string> Shown(int from, int to) {
        // Nothing is cleared before drawing, so text already on the screen shows up in the result
        // unless ShowDriver removes it.
        ShowDriver(con, r, start);
        std::vector<std::string> rows;
        for (int row = from; row <= to; ++row) rows.push_back(RowText(con.Model, row));
        return rows;
    }
    std::uint16_t start = 0;
};

using Rows = std::vector<std::string>;

TEST_F(DisplayTest, TenEntriesShowTheSixLowestFromTheStart) {
    for (int c = 'A'; c < 'A' + 10; ++c) Define(c, "x");
    start = 'B';
    EXPECT_EQ(Shown(6, 18), (Rows{"B[beg]:x", "B[end]:", "C[beg]:x", "C[end]:", "D[beg]:x", "D[end]:", "E[beg]:x",
                                 "E[end]:", "F[beg]:x", "F[end]:", "G[beg]:x", "G[end]:", Separator}));
}

TEST_F(DisplayTest, AStartAboveEveryEntryShowsNone) {
    Define('A', "x");
    start = 200;
    // Rows 7 to 18 belong to the display and must be blanked below the separator; row 19 lies
    // outside it and must keep its text.
    for (int row = 7; row <= 19; ++row) {
        MoveTo(con, 1, row);
        WriteText(con, "stale");
    }
    EXPECT_EQ(Shown(6, 19), (Rows{Separator, "", "", "", "", "", "", "", "", "", "", "", "", "stale"}));
}

TEST_F(DisplayTest, OnlyMarkedEntriesAreListedEntryZeroIncluded) {
    Assign(r.Codes['B'].BeginSeq, "hidden");  // Mark 0: not defined
    Define(0, "z");
    SetMark(r.Codes[0], 1);  // only a file written elsewhere marks entry 0
    Define(255, "\xff", "<");
    // 255 is the last index the loop reaches. The "<" is shown as <60>, since a bare one would
    // read as the start of a code.
    EXPECT_EQ(Shown(6, 10), (Rows{"<0>[beg]:z", "<0>[end]:", "<255>[beg]:<255>", "<255>[end]:<60>", Separator}));
}

TEST_F(DisplayTest, AnEightyCharacterLinePushesTheNextEntriesDown) {
    // "A[beg]:" is 7 characters; 18 codes of 4 and one letter make 80.
    Define('A', std::string(18, '\x1b') + "x");
    Define('B', "b");
    Define('C', "c");
    std::string codes;
    for (int i = 0; i < 18; ++i) codes += "<27>";
    // The 80th character moves the cursor to row 7, and the line's own NewLine moves it on to row
    // 8, which leaves row 7 empty. C's end line then lands on row 12, but three entries at two
    // rows each also put the separator on 6 + 6 = 12, where it replaces that line.
    EXPECT_EQ(Shown(6, 13), (Rows{"A[beg]:" + codes + "x", "", "A[end]:", "B[beg]:b", "B[end]:", "C[beg]:c",
                                 Separator, ""}));
}

TEST_F(DisplayTest, ShowsTheDescriptionBrightAndSequencesInCodeNotation) {
    Assign(r.Description, "Dot matrix");
    Assign(r.Init.BeginSeq, "\x1b@");
    Assign(r.Fini.BeginSeq, " <");
    EXPECT_EQ(Shown(2, 6), (Rows{"Description :Dot matrix", "", "<INIT>:<27>@", "<FINI>:<32><60>", Separator}));
    EXPECT_TRUE(CellAt(con.Model, 1, 2).Bright);
    // The label has 13 characters and "Dot matrix" has 10, so column 23 holds the last letter.
    EXPECT_TRUE(CellAt(con.Model, 23, 2).Bright);
    EXPECT_FALSE(CellAt(con.Model, 8, 4).Bright);   // <27>
    EXPECT_TRUE(CellAt(con.Model, 12, 4).Bright);   // @
    EXPECT_FALSE(CellAt(con.Model, 1, 4).Bright);   // label
}

TEST_F(DisplayTest, LengthBytesPastTheCapacityShowOnlyTheField) {
    // Filling the record with 'q' makes every mark nonzero, so entry 250 is listed. It also puts
    // printable text after each field, which would appear if a length of 255 were believed: only
    // 67 characters of description and 40 of a sequence may show.
    std::memset(&r, 'q', sizeof r);
    r.Description.Length = 255;
    for (CodeEntry& e : r.Codes) {
        e.BeginSeq.Length = 255;
        e.EndSeq.Length = 200;
    }
    r.Init.BeginSeq.Length = 255;
    start = 250;
    auto rows = Shown(2, 5);
    EXPECT_EQ(rows[0], "Description :" + std::string(67, 'q'));
    EXPECT_EQ(rows[2], "<INIT>:" + std::string(40, 'q'));
    EXPECT_EQ(RowText(con.Model, 6), "<250>[beg]:" + std::string(40, 'q'));
}

TEST_F(EditorTest, AScrolledScreenIsDrawnWhole) {
    // The prompt's 61 characters and the 99 typed make 160, exactly two rows, which brings the
    // cursor to row 25 before Enter. The final space answers the message that follows a line
    // naming no single byte.
    Run("n" + std::string(99, 'x') + "\r ");
    // The 99-character line put its Enter on row 25 and moved every row up;
    // the next cycle draws the screen as the first one does.
    EXPECT_EQ(Row(1), Title);
    EXPECT_TRUE(Bright(1, 1));
    EXPECT_EQ(Row(2), "Description :");
    EXPECT_EQ(Row(3), "");
    EXPECT_EQ(Row(4), "<INIT>:");
    EXPECT_EQ(Row(6), Separator);
    for (int row = 7; row <= 22; ++row) EXPECT_EQ(Row(row), "") << row;
    EXPECT_EQ(Row(23), CommandPrompt);
    EXPECT_EQ(Row(24), CommandList);
    EXPECT_EQ(Row(25), "");
}

// Entries whose lines wrap can run the window past row 25: the window
// shown next is drawn on a whole screen, with nothing left of the one before.
TEST_F(EditorTest, AWindowAfterOneThatScrolledIsDrawnWhole) {
    std::string keys = "n";
    std::string codes;
    for (int i = 0; i < 25; ++i) codes += "<255>";
    for (const char* code : {"<200>", "<201>", "<202>", "<203>", "<204>", "<205>"})
        keys += std::string(code) + "\r" + codes + "\ry" + codes + "\ry";
    Run(keys + "/DISP\r<205>\r");
    EXPECT_EQ(Row(1), Title);
    EXPECT_EQ(Row(2), "Description :");
    EXPECT_EQ(Row(3), "");
    EXPECT_EQ(Row(4), "<INIT>:");
    EXPECT_EQ(Row(5), "<FINI>:");
    // One entry, its first line on two rows; the separator two rows on,
    // as the window counts an entry.
    EXPECT_EQ(Row(6).substr(0, 11), "<205>[beg]:");
    EXPECT_EQ(Row(8), Separator);
    for (int row = 9; row <= 22; ++row) EXPECT_EQ(Row(row), "") << row;
    EXPECT_EQ(Row(23), CommandPrompt);
}

TEST_F(EditorTest, DisplayStartTakesTheFirstByteOfTheAnswer) {
    struct Case {
        std::string keys;
        int start;
    };
    const Case cases[] = {
        {"/DISP\r<200>\r", 200},
        {"/disp\rAB\r", 65},
        {"/DISP\rB\r/DISP\r\r", 66},       // no byte: the start stays
        {"/DISP\rB\r/DISP\r<999>\r", 66},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // A new session for each case keeps the start set by one from carrying over into the next.
        Session run("n" + c.keys);
        EXPECT_EQ(run.ed.DisplayStart, c.start);
    }
}

TEST_F(EditorTest, TheWindowListsDefinedEntriesFromTheStart) {
    // For each entry the keys give the code, the begin sequence, y to accept it, an empty end
    // sequence, and n. The window starting at 200 then passes over entry 100 and lists only 201.
    Run("n<100>\rx\ry\rn<201>\ry\ry\rn/DISP\r<200>\r");
    EXPECT_EQ(Row(6), "<201>[beg]:y");
    EXPECT_EQ(Row(8), Separator);
}

}  // namespace
