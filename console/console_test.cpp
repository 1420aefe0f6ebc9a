/*
 * Tests the console without a terminal: keys are queued in Script, read through ReadLine, ReadName
 * or ReadKey, and the result is compared with the model's rows, the cursor and the held failure.
 * The name tests run one body over a table of cases and build their own Console, because the
 * character encoding differs by case.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

// GoogleTest builds a new fixture for each test, so no script entry, held failure or countdown
// carries over.
struct ConsoleTest : testing::Test {
    Console con;
    void SetUp() override { ClearScreen(con); }
};

TEST_F(ConsoleTest, ReadLineEchoesAllAndReturnsUpToTheCapacity) {
    MoveTo(con, 1, 3);
    // Of 100 characters, 80 fill row 3 and 20 run on into row 4, so Enter leaves the cursor on row
    // 5.
    Type(con, std::string(100, 'a') + "\r");
    EXPECT_EQ(ReadLine(con, 80), std::string(80, 'a'));
    EXPECT_EQ(RowText(con.Model, 3), std::string(80, 'a'));
    EXPECT_EQ(RowText(con.Model, 4), std::string(20, 'a'));
    // Enter moves on as NewLine does.
    EXPECT_EQ(con.Model.Column, 1);
    EXPECT_EQ(con.Model.Row, 5);
}

TEST_F(ConsoleTest, ReadLineTakesAtMost126Characters) {
    MoveTo(con, 1, 10);
    Type(con, std::string(130, 'b') + "\r");
    EXPECT_EQ(ReadLine(con, LineCapacity), std::string(LineTaken, 'b'));
    // 126 taken characters are 80 on row 10 and 46 here; the last four typed leave no echo.
    EXPECT_EQ(RowText(con.Model, 11), std::string(46, 'b'));
}

TEST_F(ConsoleTest, ReadLineTakesNoControlsOrKeysWithoutCharacters) {
    MoveTo(con, 1, 1);
    Type(con, "a\x03\x1b");
    con.Script.push_back(KeyOther);
    // A plain line holds single bytes, so a typed character beyond them is passed over, while the
    // byte 0x82 below is taken.
    con.Script.push_back(KeyTyped(U'ø'));
    Type(con, "\tb\x82\r");
    EXPECT_EQ(ReadLine(con, LineCapacity), "ab\x82");
    EXPECT_EQ(RowText(con.Model, 1), "ab\x82");
}

TEST_F(ConsoleTest, BackspaceInBothFormsRemovesTheLastCharacter) {
    MoveTo(con, 1, 1);
    // The first backspace removes c; the next three remove d, b and a, and the fourth finds the
    // line empty. The literal is split because d would otherwise be read as part of the hex
    // escape.
    Type(con, "abc\x08" "d\x7f\x7f\x7f\x7f" "ef\r");
    EXPECT_EQ(ReadLine(con, LineCapacity), "ef");
    EXPECT_EQ(RowText(con.Model, 1), "ef");
}

TEST_F(ConsoleTest, EchoUsesTheCurrentIntensity) {
    SetBright(con);
    Type(con, "x\r");
    ReadLine(con, 10);
    EXPECT_TRUE(CellAt(con.Model, 1, 1).Bright);
}

TEST_F(ConsoleTest, APendingFailureStopsOutputAndInputButNotMoves) {
    // One call succeeds and the second fails. The third is stopped by the held failure, not by the
    // countdown.
    con.FailOutputAfter = 1;
    con.OutputErrno = ENOSPC;
    WriteText(con, "one");
    WriteText(con, "two");  // fails
    WriteText(con, "three");
    NewLine(con);
    EXPECT_EQ(con.Failure, ENOSPC);
    EXPECT_EQ(RowText(con.Model, 1), "one");
    MoveTo(con, 1, 5);
    EXPECT_EQ(con.Model.Row, 5);
    Type(con, "typed\r");
    EXPECT_EQ(ReadLine(con, LineCapacity), "");
    EXPECT_EQ(ReadKey(con), KeyNone);
    // Five letters and Enter are still queued.
    EXPECT_EQ(con.Script.size(), 6u);  // nothing was read
    WriteDirect(con, "message");
    EXPECT_EQ(RowText(con.Model, 5), "message");
}

TEST_F(ConsoleTest, AnInjectedInputFailureGivesAnEmptyLine) {
    Type(con, "ab");
    con.Script.push_back(ScriptFailure(EINTR));
    // The a and b already taken are dropped, not returned as a partial line.
    EXPECT_EQ(ReadLine(con, LineCapacity), "");
    EXPECT_EQ(con.Failure, EINTR);
    // Only a script that runs out ends the input; a scripted failure does not.
    EXPECT_FALSE(con.InputEnded);
}

TEST_F(ConsoleTest, InputThatRunsOutIsHeldAsEio) {
    Type(con, "a");
    EXPECT_EQ(ReadKey(con), 'a');
    EXPECT_EQ(ReadKey(con), KeyNone);
    EXPECT_EQ(con.Failure, EIO);
    EXPECT_TRUE(con.InputEnded);
}

struct NameCase {
    const char* name;
    bool utf8;
    // Without the closing Enter, which the test adds itself.
    std::vector<int> keys;
    std::string typed;  // what ReadName returns
    std::string shown;  // the echo, typed characters in UTF-8
};

// GoogleTest finds this by its name and prints the case's name when a test fails.
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class ReadNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(ReadNameTest, TakesTheCharactersAsTyped) {
    const NameCase& c = GetParam();
    Console con;
    con.Utf8 = c.utf8;
    ClearScreen(con);
    MoveTo(con, 1, 3);
    con.Script.assign(c.keys.begin(), c.keys.end());
    con.Script.push_back('\r');
    EXPECT_EQ(ReadName(con), c.typed);
    EXPECT_EQ(RowText(con.Model, 3), c.shown);
    EXPECT_EQ(con.Model.Row, 4);

    // Written back, the name shows as it was echoed.
    MoveTo(con, 1, 10);
    // Takes the stored bytes, not the keys, so this checks that the name alone is enough to show
    // it again.
    WriteNamed(con, c.typed);
    EXPECT_EQ(RowText(con.Model, 10), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ReadNameTest,
    testing::Values(
        // é comes from the decoder as its code page 437 byte, ø as itself.
        NameCase{"Utf8", true, {'c', 'a', 'f', 0x82, ' ', KeyTyped(U'ø'), '.', 'p', 'r', 'n'},
                 "caf\xc3\xa9 \xc3\xb8.prn", "café ø.prn"},
        NameCase{"Utf8Backspace", true, {'a', KeyTyped(U'€'), 127, 'b', KeyTyped(U'中'), 8, 'c'}, "abc", "abc"},
        NameCase{"BrokenUtf8StaysBroken", true, {'a', KeyBroken, 'b'}, "a\xff" "b", "a\uFFFD" "b"},
        NameCase{"ControlsAndKeysWithoutCharactersNotTaken", true, {'a', 3, KeyOther, 27, '\t', 'b'}, "ab", "ab"},
        NameCase{"SingleByteLocale", false, {'c', 'a', 'f', KeyTyped(0xE9), KeyTyped(0xF8)}, "caf\xe9\xf8",
                 "caf\xc3\xa9\xc3\xb8"}),
    [](const auto& p) { return p.param.name; });

TEST_F(ConsoleTest, ANameIsTakenWholeUpTo126Characters) {
    MoveTo(con, 1, 1);
    for (int i = 0; i < 130; ++i) con.Script.push_back(KeyTyped(U'ø'));
    con.Script.push_back('\r');
    std::string name = ReadName(con);
    // The limit counts keys, not bytes: 126 times the two bytes of ø is 252.
    EXPECT_EQ(name.size(), 2 * LineTaken);
}

// The message that ends a run goes on from the cursor, a word that would
// not fit the row's rest on the next.
TEST_F(ConsoleTest, WriteDirectBreaksBetweenWords) {
    MoveTo(con, 1, 23);
    WriteText(con, std::string(60, 'p'));
    // After 60 columns 20 are left: "prconfig ended:" takes 15, and a space and "error" would make
    // 21.
    WriteDirect(con, "prconfig ended: error 5 (Input/output error). Unsaved changes are in caf\xc3\xa9.drv.save.");
    EXPECT_EQ(RowText(con.Model, 23), std::string(60, 'p') + "prconfig ended:");
    EXPECT_EQ(RowText(con.Model, 24), "error 5 (Input/output error). Unsaved changes are in café.drv.save.");
}

TEST_F(ConsoleTest, WriteNamedShowsBrokenUtf8AsReplacementsAndKeepsControlsAsBytes) {
    MoveTo(con, 1, 1);
    WriteNamed(con, "a\xff\xc3" "b\x1b");
    // The stray FF and the C3 cut short by b each become one U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(RowText(con.Model, 1), "a\xef\xbf\xbd\xef\xbf\xbd" "b\x1b");
    // Five cells were written: a, two replacements, b and the escape byte, which takes a column
    // like any character.
    EXPECT_EQ(con.Model.Column, 6);
}

}  // namespace
