/*
 * Checks the functions that decide what the terminal shows: the part of the model in view for a
 * given size and cursor, and the glyph for a stored byte or a typed character. They work on plain
 * values, so no terminal is started. The glyph of a typed character also depends on the process's
 * LC_CTYPE locale, so its test sets that and puts it back.
 */
#include "console/terminal_output.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

struct ViewCase {
    int lines, columns, cursorRow, cursorColumn;
    Viewport expected;  // rows shown, top row, columns shown, left column, notice
};

TEST(ViewportFor, ShowsWholeRowsAndColumnsAndKeepsTheCursorInView) {
    // At 20 x 60 with the cursor at row 23, column 70, the notice takes one row and leaves 19: the
    // top row is 23 - 19 + 1 = 5 and the left column 70 - 60 + 1 = 11. One row fewer than the
    // model has still counts as large enough. With no rows left to show, the top row stays 1.
    const ViewCase cases[] = {
        // Large enough: the whole screen from its top left corner.
        {25, 80, 23, 62, {25, 1, 80, 1, false}},
        {40, 100, 25, 80, {25, 1, 80, 1, false}},
        {24, 80, 23, 1, {24, 1, 80, 1, false}},
        {24, 80, 25, 80, {24, 2, 80, 1, false}},
        // Too small: the rows and columns round the cursor, the notice below.
        {20, 60, 3, 44, {19, 1, 60, 1, true}},
        {20, 60, 23, 60, {19, 5, 60, 1, true}},
        {20, 60, 23, 61, {19, 5, 60, 2, true}},
        {20, 60, 23, 70, {19, 5, 60, 11, true}},
        {20, 60, 24, 80, {19, 6, 60, 21, true}},
        {25, 79, 23, 80, {24, 1, 79, 2, true}},
        {30, 40, 25, 79, {25, 1, 40, 40, true}},
        {25, 1, 3, 44, {24, 1, 1, 44, true}},
        {1, 80, 1, 1, {0, 1, 80, 1, true}},
    };
    for (const ViewCase& c : cases) {
        Viewport v = ViewportFor(c.lines, c.columns, c.cursorRow, c.cursorColumn);
        SCOPED_TRACE(testing::Message() << c.lines << "x" << c.columns << " cursor row " << c.cursorRow
                                        << " column " << c.cursorColumn);
        EXPECT_EQ(v.RowsShown, c.expected.RowsShown);
        EXPECT_EQ(v.TopRow, c.expected.TopRow);
        EXPECT_EQ(v.ColumnsShown, c.expected.ColumnsShown);
        EXPECT_EQ(v.LeftColumn, c.expected.LeftColumn);
        EXPECT_EQ(v.Notice, c.expected.Notice);
    }
}

// Nothing a file holds may reach the terminal as a control character.
TEST(GlyphFor, NeverGivesAControlCharacter) {
    for (bool utf8 : {true, false}) {
        // An int, since an eight-bit counter would wrap before reaching 256 and never end the
        // loop.
        for (int b = 0; b < 256; ++b) {
            char32_t g = GlyphFor(static_cast<std::uint8_t>(b), false, utf8).Glyph;
            EXPECT_FALSE(g < 0x20 || (g >= 0x7F && g <= 0x9F)) << "byte " << b << " utf8 " << utf8;
        }
    }
}

TEST(GlyphFor, ShowsCodePage437InUtf8AndQuestionMarksOtherwise) {
    EXPECT_EQ(GlyphFor(0x1B, false, true).Glyph, U'\u2190');
    EXPECT_EQ(GlyphFor(0x82, false, true).Glyph, U'\u00E9');
    EXPECT_EQ(GlyphFor(0, false, true).Glyph, U' ');
    EXPECT_EQ(GlyphFor(0x82, false, false).Glyph, U'?');
    EXPECT_EQ(GlyphFor(0x1B, false, false).Glyph, U'?');
    EXPECT_EQ(GlyphFor('A', true, false), (ShownCell{U'A', true}));
}

TEST(TypedGlyphFor, OneCellCharactersAsThemselvesOthersAsAReplacement) {
    const char* before = std::setlocale(LC_CTYPE, nullptr);
    // Copied, because the next setlocale call may overwrite the string it returned.
    std::string saved = before ? before : "C";
    // wcwidth answers by the locale, so the checks below mean nothing without this one. They are
    // EXPECTs, so that a failed one still reaches the restore at the end.
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    EXPECT_EQ(TypedGlyphFor(U'ø', true, true), (ShownCell{U'ø', true}));
    EXPECT_EQ(TypedGlyphFor(U'€', false, true).Glyph, U'€');
    EXPECT_EQ(TypedGlyphFor(U'中', false, true).Glyph, U'\uFFFD') << "wide";
    EXPECT_EQ(TypedGlyphFor(0x0301, false, true).Glyph, U'\uFFFD') << "zero width";
    EXPECT_EQ(TypedGlyphFor(0x0085, false, true).Glyph, U'\uFFFD') << "a C1 control";
    EXPECT_EQ(TypedGlyphFor(0xE9, false, false).Glyph, U'?') << "single-byte locale";
    std::setlocale(LC_CTYPE, saved.c_str());
}

}  // namespace
