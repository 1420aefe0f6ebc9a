#include "console/console.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

struct ConsoleTest : testing::Test {
    Console con;
    void SetUp() override { ClearScreen(con); }
};

TEST_F(ConsoleTest, ReadLineEchoesAllAndReturnsUpToTheCapacity) {
    MoveTo(con, 1, 3);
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
    EXPECT_EQ(ReadLine(con, 200), std::string(126, 'b'));
    EXPECT_EQ(RowText(con.Model, 11), std::string(46, 'b'));
}

TEST_F(ConsoleTest, ReadLineTakesNoControlsOrKeysWithoutCharacters) {
    MoveTo(con, 1, 1);
    Type(con, "a\x03\x1b");
    con.Script.push_back(KeyOther);
    Type(con, "\tb\x82\r");
    EXPECT_EQ(ReadLine(con, 200), "ab\x82");
    EXPECT_EQ(RowText(con.Model, 1), "ab\x82");
}

TEST_F(ConsoleTest, BackspaceInBothFormsRemovesTheLastCharacter) {
    MoveTo(con, 1, 1);
    Type(con, "abc\x08" "d\x7f\x7f\x7f\x7f" "ef\r");
    EXPECT_EQ(ReadLine(con, 200), "ef");
    EXPECT_EQ(RowText(con.Model, 1), "ef");
}

TEST_F(ConsoleTest, EchoUsesTheCurrentIntensity) {
    SetBright(con);
    Type(con, "x\r");
    ReadLine(con, 10);
    EXPECT_TRUE(CellAt(con.Model, 1, 1).Bright);
}

TEST_F(ConsoleTest, APendingFailureStopsOutputAndInputButNotMoves) {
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
    EXPECT_EQ(ReadLine(con, 200), "");
    EXPECT_EQ(ReadKey(con), KeyNone);
    EXPECT_EQ(con.Script.size(), 6u);  // nothing was read
    WriteDirect(con, "message");
    EXPECT_EQ(RowText(con.Model, 5), "message");
}

TEST_F(ConsoleTest, AnInjectedInputFailureGivesAnEmptyLine) {
    Type(con, "ab");
    con.Script.push_back(ScriptFailure(EINTR));
    EXPECT_EQ(ReadLine(con, 200), "");
    EXPECT_EQ(con.Failure, EINTR);
    EXPECT_FALSE(con.InputEnded);
}

TEST_F(ConsoleTest, InputThatRunsOutIsHeldAsEio) {
    Type(con, "a");
    EXPECT_EQ(ReadKey(con), 'a');
    EXPECT_EQ(ReadKey(con), KeyNone);
    EXPECT_EQ(con.Failure, EIO);
    EXPECT_TRUE(con.InputEnded);
}

}  // namespace
