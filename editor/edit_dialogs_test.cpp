// The dialogs that change the record, through the scripted keyboard:
// what each asks, shows and stores.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testing/scripted_run.h"

namespace {

// Before the question, row 24 names the first thing the stored value will
// lack; the keys run out at the question, so the screen is as it asked.
TEST_F(EditorTest, WhatTheTypedTextLosesIsSaidBeforeTheQuestion) {
    // The loss named is the first in typed order, not the gravest: <300> before 41 letters gives
    // this text, and 41 letters before <300> give the other.
    const std::string code300 = "Left out: <300> is not a code from 0 to 255.";
    const std::string past40 = "Left out: everything past the 40th byte.";
    // Thirty-nine letters, <300> and <27> make exactly 40 bytes, because a code left out takes no
    // room; only <300> is reported there. The description counts typed characters instead, so its
    // limit is 67 and <300> in it is no error.
    const struct {
        std::string keys, question, leftOut;
    } cases[] = {
        {"A\r<27><300>X\r", "Is that acceptable (Y/N)?", code300},
        {"A\r<12x3>\r", "Is that acceptable (Y/N)?", "Left out: <12x3> is not a code from 0 to 255."},
        {"A\r<1<27>\r", "Is that acceptable (Y/N)?", "Left out: < without its > (type <60> for the character)."},
        {"A\r<" + std::string(50, '9') + ">\r", "Is that acceptable (Y/N)?",
         "Left out: <" + std::string(35, '9') + "...> is not a code from 0 to 255."},
        {"A\ra>b<300>\r", "Is that acceptable (Y/N)?", "Left out: > alone (type <62> for the character)."},
        {"A\rab<27\r", "Is that acceptable (Y/N)?", "Left out: < without its > (type <60> for the character)."},
        {"A\r" + std::string(41, 'x') + "<300>\r", "Is that acceptable (Y/N)?", past40},
        {"A\r<300>" + std::string(41, 'x') + "\r", "Is that acceptable (Y/N)?", code300},
        {"A\r" + std::string(39, 'x') + "<300><27>\r", "Is that acceptable (Y/N)?", code300},
        {"A\r<>\r", "Is that acceptable (Y/N)?", ""},
        {"A\r<27>E\r", "Is that acceptable (Y/N)?", ""},
        {"A\r<27>E\ry<300>\r", "Is this acceptable (Y/N)?", code300},
        {"A\r<300>\ryE\r", "Is this acceptable (Y/N)?", ""},  // the Begin's line is gone
        {"A\r<300>\rn\r", "Is this acceptable (Y/N)?", ""},
        {"<INIT>\r<300>\r", "Is this acceptable (Y/N)?", code300},
        {"<FINI>\r" + std::string(50, '<') + "\r", "Is this acceptable (Y/N)?",
         "Left out: < without its > (type <60> for the character)."},
        {"<DESC>\r" + std::string(68, 'x') + "\r", "Is this acceptable (Y/N)?",
         "Left out: everything past the 67th character."},
        {"<DESC>\r" + std::string(67, 'x') + "<300>\r", "Is this acceptable (Y/N)?",
         "Left out: everything past the 67th character."},
        {"<DESC>\r" + std::string(67, 'x') + "\r", "Is this acceptable (Y/N)?", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        // The leading n is used up by the start-up, before the first command is read.
        Session run("n" + c.keys);
        EXPECT_EQ(RowText(run.con.Shown, 23), c.question);
        EXPECT_EQ(RowText(run.con.Shown, 24), c.leftOut);
        // The answer before it was typed bright, so this shows that the notice sets its own
        // intensity. With nothing left out the row is blank and there is no text to test.
        if (!c.leftOut.empty()) {
            EXPECT_FALSE(CellAt(run.con.Shown, 1, 24).Bright);
        }
    }
}

TEST_F(EditorTest, TheLeftOutLineGoesWithTheAnswer) {
    // The last Enter is an empty End answer, so the run stops at the second question. The two
    // halves of the entry dialog do not clear the whole prompt area between them: row 24 is empty
    // because the first confirmation cleared it.
    Run("nA\r<27><300>X\ry\r");
    EXPECT_EQ(Row(22), "End:");
    EXPECT_EQ(Row(24), "");
    EXPECT_EQ(Seq(Entry('A').BeginSeq), (std::vector<std::uint8_t>{27, 'X'})) << "the bytes kept are the same";
    // Here the dialog is over after the y, and the command loop has written its own line on row 24
    // again.
    Session init("n<INIT>\r<300>\ry");
    EXPECT_EQ(RowText(init.con.Shown, 24), CommandList);
}

// An old value or a typed line longer than its row runs onto the next;
// what is left of it there must not read as part of the prompt, the new
// value or the question written over it.
TEST_F(EditorTest, NothingLeftOfALongValueOrLineReadsAsPartOfThePrompt) {
    // Each escape is four characters but one byte: 31 of them make 124 characters on screen, more
    // than a row, and still fit the 40 bytes of a sequence.
    std::string escapes;
    for (int i = 0; i < 31; ++i) escapes += "<27>";
    // With the four characters of "New:" or "End:" before them, these 126 make 130, so 50 run onto
    // row 23. The question is only 25 long and would not cover them by itself.
    std::string threes;
    for (int i = 0; i < 42; ++i) threes += "<3>";
    const struct {
        const char* Label;
        std::string Keys;
        int Row;
        std::string Shown;
    } cases[] = {
        {"a long <INIT> asked again", "<INIT>\r" + escapes + "\ry<INIT>\rXY\r", 22, "New:XY"},
        {"a long entry asked again", "A\r" + escapes + "\ry" + escapes + "\ryA\rQ\r", 22, "Begin:Q"},
        {"a typed line run onto the question's row", "<FINI>\r" + threes + "\r", 23, "Is this acceptable (Y/N)?"},
        {"a typed end run onto the question's row", "A\rx\ry" + threes + "\r", 23, "Is this acceptable (Y/N)?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Label);
        Session run("n" + c.Keys);
        EXPECT_EQ(RowText(run.con.Shown, c.Row), c.Shown);
    }
}

// After the second y the command loop draws the window again, so rows 6 and 7 show the stored
// entry and not the dialog's own copy of it.
TEST_F(EditorTest, ACodeEntryAcceptedShowsInTheWindow) {
    Run("nA\r<27>E\ry<27>F\ry");
    // An entry's mark is its own code, here 65.
    EXPECT_EQ(GetMark(Entry('A')), 'A');
    EXPECT_EQ(Seq(Entry('A').BeginSeq), (std::vector<std::uint8_t>{27, 69}));
    EXPECT_EQ(Seq(Entry('A').EndSeq), (std::vector<std::uint8_t>{27, 70}));
    EXPECT_EQ(Row(6), "A[beg]:<27>E");
    EXPECT_EQ(Row(7), "A[end]:<27>F");
    // The label fills columns 1 to 7 and <27> columns 8 to 11, so the E that stands for itself is
    // in column 12.
    EXPECT_TRUE(Bright(12, 6));
    EXPECT_FALSE(Bright(8, 6));
}

// Two runs stop the same dialog at different points: the first at the question for Begin, with the
// entry still empty above it, the second at the prompt for End.
TEST_F(EditorTest, TheCodeEntryDialogShowsTheEntryAndAsksInTurn) {
    Run("n<27>\r<27>E\r");
    EXPECT_EQ(Row(20), "<27>[beg]:");
    EXPECT_EQ(Row(21), "<27>[end]:");
    EXPECT_EQ(Row(22), "Begin:<27>E");
    EXPECT_EQ(Row(23), "Is that acceptable (Y/N)?");
    // "Begin:" takes six columns, so column 7 holds the first typed character.
    EXPECT_TRUE(Bright(7, 22));

    Session run("n<27>\r<27>E\ry");
    EXPECT_EQ(RowText(run.con.Shown, 20), "<27>[beg]:<27>E");  // shown again as it now stands
    EXPECT_EQ(RowText(run.con.Shown, 22), "End:");
    EXPECT_EQ(RowText(run.con.Shown, 23), "");  // the confirmation was cleared
}

// Accepting a value first sets the mark to the code, then sets it back to 0 if the value was
// empty; a refusal touches neither mark nor bytes. An accepted empty End therefore hides an entry
// whose Begin is still stored. Entry 0 stays unmarked whatever is accepted, since its own code is
// the value that means not defined.
TEST_F(EditorTest, TheMarkFollowsTheLastAcceptedValue) {
    struct Case {
        const char* name;
        std::string keys;
        int mark;
        std::vector<std::uint8_t> begin;
        std::vector<std::uint8_t> end;
    };
    const Case cases[] = {
        {"both accepted", "B\rx\ryy\ry", 'B', {'x'}, {'y'}},
        {"empty end accepted unmarks", "B\rx\ry\ry", 0, {'x'}, {}},
        {"empty end refused keeps it", "B\rx\ry\rn", 'B', {'x'}, {}},
        {"again after unmarking", "B\rx\ry\ryB\rx\ry\rn", 'B', {'x'}, {}},
        {"both refused", "B\rx\rnz\rn", 0, {}, {}},
        {"entry 0 is never marked", "<0>\r<1>\ry\rn", 0, {1}, {}},
        {"entry 0 both accepted", "<>\r<1>\ry<2>\ry", 0, {1}, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session run("n" + c.keys);
        // The entry is worked out from the first key: the cases that open with < all name entry 0,
        // the others type the letter itself.
        int entry = c.keys[0] == '<' ? 0 : c.keys[0];
        const CodeEntry& e = run.ed.Driver.Codes[entry];
        EXPECT_EQ(GetMark(e), c.mark);
        EXPECT_EQ(Seq(e.BeginSeq), c.begin);
        EXPECT_EQ(Seq(e.EndSeq), c.end);
    }
}

// The empty End is accepted, which zeroes the mark but not the Begin stored before it. The window
// lists marked entries only, so the separator moves up to the first entry row.
TEST_F(EditorTest, AnUnmarkedEntryVanishesButKeepsItsBytes) {
    Run("n<27>\r<27>E\ry\ry");
    EXPECT_EQ(GetMark(Entry(27)), 0);
    EXPECT_EQ(Seq(Entry(27).BeginSeq), (std::vector<std::uint8_t>{27, 69}));
    EXPECT_EQ(Row(6), Separator);
}

// The dialog goes on only when the line parses to exactly one byte: AB gives two and an empty line
// none. The keys run out while it waits for a key, so its messages are still on the screen.
TEST_F(EditorTest, NotASingleByteIsToldAndChangesNothing) {
    for (const std::string line : {"AB", "<999>", "<", "<65", ""}) {
        SCOPED_TRACE(line);
        Session run("n" + line + "\r");
        EXPECT_EQ(RowText(run.con.Shown, 20), "You must enter a single byte to change.");
        EXPECT_EQ(RowText(run.con.Shown, 24), "Press any key to continue:");
        EXPECT_EQ(run.con.Shown.Row, 25);  // each line ends with a new line
        EXPECT_FALSE(HasUnsavedChanges(run.ed));
    }
}

// A key that is neither yes nor no does not answer the question: in the last case the x is passed
// over and the n decides. An empty answer that is accepted does store, and empties the sequence.
TEST_F(EditorTest, SequenceDialogsStoreOnYesOnly) {
    struct Case {
        const char* name;
        std::string keys;
        const ByteSeq& (*field)(const DriverRecord&);
        std::vector<std::uint8_t> stored;
    };
    // The return type must be spelled out. Left to deduction the lambda would return a copy, and
    // would not convert to the function pointer in Case.
    auto init = [](const DriverRecord& d) -> const ByteSeq& { return d.Init.BeginSeq; };
    auto fini = [](const DriverRecord& d) -> const ByteSeq& { return d.Fini.BeginSeq; };
    const Case cases[] = {
        {"init yes", "<INIT>\r<27>E\ry", init, {27, 69}},
        {"init no", "<INIT>\r<27>E\rn", init, {}},
        {"init emptied", "<INIT>\r<27>E\ry<INIT>\r\ry", init, {}},
        {"fini yes", "<fini>\rA<13>\ry", fini, {65, 13}},
        {"fini no after a key", "<FINI>\rA\rxn", fini, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session run("n" + c.keys);
        EXPECT_EQ(Seq(c.field(run.ed.Driver)), c.stored);
    }
}

TEST_F(EditorTest, TheInitAnswerIsTypedDimAndTheFiniAnswerBright) {
    Run("n<INIT>\rA\r");
    EXPECT_EQ(Row(21), "<INIT>:");
    EXPECT_EQ(Row(22), "New:A");
    // "New:" takes four columns, so column 5 is the first typed character, here and in the bright
    // case below.
    EXPECT_FALSE(Bright(5, 22));
    EXPECT_EQ(Row(23), "Is this acceptable (Y/N)?");

    Session run("n<FINI>\rA\r");
    EXPECT_TRUE(CellAt(run.con.Shown, 5, 22).Bright);
}

TEST_F(EditorTest, TheDescriptionIsStoredAsTypedAndCut) {
    // Seventy characters, three more than the field holds. The <27> counts as four because the
    // description is not parsed, so 63 of the 66 letters are kept.
    std::string typed = "<27>" + std::string(66, 'd');
    Run("n<DESC>\r" + typed + "\ry<DESC>\r");
    EXPECT_EQ(ed->Driver.Description.Length, 67);
    EXPECT_EQ(std::string(ed->Driver.Description.Content, ed->Driver.Description.Content + 67), typed.substr(0, 67));
    // The second <DESC> shows the stored value: 13 characters of label and 67 of text fill the 80
    // columns exactly.
    EXPECT_EQ(Row(21), ("Description :" + typed).substr(0, 80));
    EXPECT_TRUE(Bright(1, 21));
}

TEST_F(EditorTest, AShorterValueKeepsTheOldTailInTheFile) {
    std::string name = Path("tail.drv");
    // Both End answers are refused, so only the two accepted Begin values write to the entry, the
    // shorter over the longer.
    Run("nA\rABCDE\ry\rnA\rxy\ry\rn/SAVE\r" + name + "\r");
    auto bytes = FileBytes(name);
    // Must hold before the bytes are indexed below, so it ends the test where an EXPECT would go
    // on.
    ASSERT_EQ(bytes.size(), DriverRecordSize);
    // Codes starts at 236, an entry is 84 bytes and its mark takes the first 2: 236 + 84 * 65 + 2
    // = 5698, the length byte of the Begin sequence.
    std::size_t begin = 236 + 84 * 'A' + 2;
    // The length byte is now 2 and xy replaces AB, while CDE stays from the first value because
    // Assign writes no further than the new length.
    EXPECT_EQ(std::string(bytes.begin() + static_cast<long>(begin), bytes.begin() + static_cast<long>(begin) + 6),
              "\x02xyCDE");
}

}  // namespace
