/*
 * Checks the screen model by writing to a Screen in memory and reading back its cells, row text
 * and cursor, with no terminal involved. Every test starts from a cleared screen, places the
 * cursor explicitly before its first write, and counts columns and rows from 1. The cases
 * concentrate on the edges, where a write in column 80 wraps and a wrap or new line on row 25
 * scrolls.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct ScreenTest : testing::Test {
    Screen s;
    void SetUp() override { ClearScreen(s); }
    void ExpectCursor(int column, int row) {
        EXPECT_EQ(s.Column, column);
        EXPECT_EQ(s.Row, row);
    }
};

TEST_F(ScreenTest, ClearScreenBlanksEveryCellAndHomesTheCursor) {
    MoveTo(s, 30, 12);
    WriteText(s, "text");
    ClearScreen(s);
    // RowText drops trailing blanks and zero bytes alike, so an empty string shows that no text is
    // left, not which of the two a cell holds.
    for (int row = 1; row <= ScreenRows; ++row) EXPECT_EQ(RowText(s, row), "");
    ExpectCursor(1, 1);
}

TEST_F(ScreenTest, WriteTextPlacesBytesWithTheCurrentIntensity) {
    MoveTo(s, 5, 3);
    SetBright(s);
    WriteText(s, "AB");
    SetDim(s);
    // Dimming affects only what is written afterwards: A and B must stay bright. The byte 0xFF
    // must land in Byte, with Typed left at 0.
    WriteText(s, "\xff");
    EXPECT_EQ(CellAt(s, 5, 3), (Cell{'A', true}));
    EXPECT_EQ(CellAt(s, 6, 3), (Cell{'B', true}));
    EXPECT_EQ(CellAt(s, 7, 3), (Cell{0xFF, false}));
    ExpectCursor(8, 3);
}

TEST_F(ScreenTest, WritingIntoColumn80WrapsAtOnce) {
    MoveTo(s, 1, 10);
    WriteText(s, std::string(80, 'x'));
    ExpectCursor(1, 11);
    // So a ClearToLineEnd there blanks the next row, and NewLine goes one further.
    MoveTo(s, 1, 11);
    WriteText(s, "old");
    MoveTo(s, 1, 10);
    WriteText(s, std::string(80, 'y'));
    ClearToLineEnd(s);
    EXPECT_EQ(RowText(s, 11), "");
    NewLine(s);
    ExpectCursor(1, 12);
}

TEST_F(ScreenTest, WritingPastRow25ScrollsUp) {
    MoveTo(s, 1, 1);
    WriteText(s, "top");
    MoveTo(s, 1, 2);
    WriteText(s, "second");
    MoveTo(s, 75, 25);
    // Columns 75 to 80 take 012345; the wrap off row 25 scrolls, and 6789 fills columns 1 to 4 of
    // the new last row.
    WriteText(s, "0123456789");
    EXPECT_EQ(RowText(s, 1), "second");
    EXPECT_EQ(RowText(s, 24), std::string(74, ' ') + "012345");
    EXPECT_EQ(RowText(s, 25), "6789");
    ExpectCursor(5, 25);
}

// Cells keep their own intensity, whatever the current one, and wrap and
// scroll as text does.
TEST_F(ScreenTest, WriteCellsKeepTheirIntensityAndWrapLikeText) {
    MoveTo(s, 1, 1);
    WriteText(s, "top");
    std::vector<Cell> cells;
    // Odd digits are bright, so 0 is dim although the screen is set bright, and 7, after the wrap,
    // is bright.
    for (int i = 0; i < 10; ++i) cells.push_back(Cell{static_cast<std::uint8_t>('0' + i), i % 2 == 1});
    MoveTo(s, 75, 25);
    SetBright(s);
    WriteCells(s, cells);
    EXPECT_EQ(RowText(s, 24), std::string(74, ' ') + "012345");
    EXPECT_EQ(RowText(s, 25), "6789");
    EXPECT_EQ(CellAt(s, 75, 24), (Cell{'0', false}));
    EXPECT_EQ(CellAt(s, 2, 25), (Cell{'7', true}));
    EXPECT_EQ(RowText(s, 1), "");  // scrolled away
    EXPECT_TRUE(s.Bright);
    ExpectCursor(5, 25);
}

TEST_F(ScreenTest, NewLineOnTheLastRowScrolls) {
    MoveTo(s, 1, 25);
    WriteText(s, "last");
    NewLine(s);
    EXPECT_EQ(RowText(s, 24), "last");
    EXPECT_EQ(RowText(s, 25), "");
    ExpectCursor(1, 25);
}

TEST_F(ScreenTest, ClearToLineEndKeepsTheCursorAndTheTextBefore) {
    MoveTo(s, 1, 4);
    WriteText(s, "keep this|drop this");
    // The nine characters of "keep this" fill columns 1 to 9, so clearing starts on the bar
    // itself.
    MoveTo(s, 10, 4);
    ClearToLineEnd(s);
    EXPECT_EQ(RowText(s, 4), "keep this");
    ExpectCursor(10, 4);
}

TEST_F(ScreenTest, RubOutStepsBackOverTheWrap) {
    MoveTo(s, 79, 7);
    WriteText(s, "ab");
    ExpectCursor(1, 8);
    RubOut(s);
    ExpectCursor(80, 7);
    EXPECT_EQ(RowText(s, 7), std::string(78, ' ') + "a");
    // This blanks column 79, where the a stood.
    RubOut(s);
    EXPECT_EQ(RowText(s, 7), "");
}

TEST_F(ScreenTest, TypedCharactersTakeACellEachAndWrapLikeText) {
    MoveTo(s, 79, 2);
    SetBright(s);
    WriteTyped(s, U'ø');
    WriteTyped(s, U'€');
    ExpectCursor(1, 3);
    WriteTyped(s, U'\U00010348');  // held as the replacement character
    EXPECT_EQ(RowText(s, 2), std::string(78, ' ') + "ø€");
    EXPECT_EQ(RowText(s, 3), "\xef\xbf\xbd");
    EXPECT_EQ(CellAt(s, 79, 2), (Cell{0, true, u'ø'}));
    // Written over, a typed cell is a plain one again.
    MoveTo(s, 79, 2);
    // Cell equality covers Typed too, so a leftover ø would fail the comparison.
    WriteText(s, "a");
    EXPECT_EQ(CellAt(s, 79, 2), (Cell{'a', true}));
}

}  // namespace
