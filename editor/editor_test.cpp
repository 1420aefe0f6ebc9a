// Start-up and the command loop, driven through the scripted keyboard:
// screens row by row and the record byte by byte.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <string>

#include "testing/scripted_run.h"

namespace {

// ---- Start-up ----

TEST_F(EditorTest, StartUpShowsTheTitleAndTheQuestion) {
    // With no keys at all the run ends at its first question, which leaves the start-up screen as
    // first drawn.
    Run("");
    EXPECT_EQ(Row(1), Title);
    EXPECT_TRUE(Bright(1, 1));
    EXPECT_EQ(Row(3), "Do you wish to use an existing driver(Y/N)?");
    EXPECT_FALSE(Bright(1, 3));
}

TEST_F(EditorTest, QuestionsRepeatOnOtherKeys) {
    Run("x1\x1b\r ");
    EXPECT_EQ(Row(3), "Do you wish to use an existing driver(Y/N)?");
    // The question is 43 characters long, so a cursor in column 44 shows that the rejected keys
    // were not echoed.
    EXPECT_EQ(con.Shown.Column, 44);
}

TEST_F(EditorTest, ANewDriverGoesStraightToTheCommandCycle) {
    Run("n");
    EXPECT_EQ(Row(1), Title);
    EXPECT_EQ(Row(2), "Description :");
    EXPECT_EQ(Row(3), "");
    EXPECT_EQ(Row(4), "<INIT>:");
    EXPECT_EQ(Row(5), "<FINI>:");
    EXPECT_EQ(Row(6), Separator);
    // A new driver has no marked entry, so the separator closes the window on row 6 and nothing is
    // listed below it.
    for (int row = 7; row <= 22; ++row) EXPECT_EQ(Row(row), "") << row;
    EXPECT_EQ(Row(23), CommandPrompt);
    EXPECT_EQ(Row(24), CommandList);
    EXPECT_FALSE(Bright(1, 23));
}

TEST_F(EditorTest, AnEmptyNameStartsANewDriver) {
    // The first \r gives an empty name at start-up; the last gives an empty name to /save, which
    // then has no earlier name to fall back on.
    Run("y\r/save\r\r");
    EXPECT_EQ(ed->DriverFileName, "");
    EXPECT_EQ(Row(20), "No file name: the driver was not saved.");
    EXPECT_EQ(Row(24), "Press any key to continue:");
}

TEST_F(EditorTest, LoadsTheNamedDriver) {
    DriverRecord r{};
    Assign(r.Description, "Laser 4");
    // The literal is split because E is a hex digit: written as one, \x1bE would be read as a
    // single escape.
    Assign(r.Codes['A'].BeginSeq, "\x1b" "E");
    SetMark(r.Codes['A'], 'A');
    WriteRecord(Path("laser.drv"), r);
    Run("y" + Path("laser.drv") + "\r");
    EXPECT_EQ(Row(2), "Description :Laser 4");
    EXPECT_EQ(Row(6), "A[beg]:<27>E");
    EXPECT_EQ(Row(7), "A[end]:");
    EXPECT_EQ(Row(8), Separator);
    EXPECT_FALSE(HasUnsavedChanges(*ed));
}

// How one load without a driver is set up and told. make prepares the case in the test's folder
// and returns the name to type, message builds the expected text from that name, and keepsName
// says whether it stays as the driver's file name.
struct LoadFailure {
    const char* name;
    std::string (*make)(const std::string& dir);
    std::string (*message)(const std::string& name);  // row 3 and on
    bool keepsName;
};

std::string CouldNotLoad(const std::string& name, const std::string& reason) {
    return "Could not load " + name + ": " + reason;
}

// A name not there yet is no failure but a new driver; every other failure
// is told with its reason and number.
TEST_F(EditorTest, ALoadThatFindsNoDriverIsToldAndTheRunGoesOnCleared) {
    const LoadFailure cases[] = {
        {"new", [](const std::string& d) { return d + "/new.drv"; },
         [](const std::string& n) { return n + " is a new file: /SAVE with Enter creates it."; }, true},
        // No save can create it: not called new, though kept as typed.
        {"missing folder", [](const std::string& d) { return d + "/gone/new.drv"; },
         [](const std::string& n) { return CouldNotLoad(n, "No such file or directory (error 103)."); }, true},
        {"short",
         [](const std::string& d) {
             // The stream is a temporary that closes at the end of this statement, so the 100
             // bytes are written before the name is returned and loaded.
             std::ofstream(d + "/short.drv") << std::string(100, 'x');
             return d + "/short.drv";
         },
         [](const std::string& n) { return CouldNotLoad(n, "the file is shorter than 21,740 bytes (error 100)."); },
         false},
        {"folder", [](const std::string& d) { return d; },
         [](const std::string& n) { return CouldNotLoad(n, "Is a directory (error 103)."); }, false},
        {"too long", [](const std::string& d) { return d + "/" + std::string(90, 'n'); },
         [](const std::string& n) { return CouldNotLoad(n, "File name too long (error 36)."); }, false},
    };
    for (const LoadFailure& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = c.make(dir);
        Session run("y" + name + "\r");
        std::string expected = c.message(name);
        // The message wraps at 80 columns: 95 characters take 95 / 80 + 1 = 2 rows, and exactly 80
        // would count a second, blank row.
        int rows = static_cast<int>(expected.size() / 80) + 1;
        for (int i = 0; i < rows; ++i) {
            std::string part = expected.substr(static_cast<std::size_t>(i) * 80, 80);
            // A row cut at a space is compared without it. For a blank part find_last_not_of
            // returns npos, and npos + 1 wraps to 0, so erasing from there is still valid.
            part.erase(part.find_last_not_of(' ') + 1);
            EXPECT_EQ(RowText(run.con.Shown, 3 + i), part);
        }
        EXPECT_EQ(RowText(run.con.Shown, 3 + rows), "Press any key to continue:");
        EXPECT_EQ(run.ed.DriverFileName, c.keepsName ? name : "");
        // The record must be all zero even after the short file, so none of its x bytes may stay.
        // The assertion ends the test at the first wrong byte instead of reporting each one.
        for (std::uint8_t b : Bytes(run.ed.Driver)) ASSERT_EQ(b, 0);

        Session again("y" + name + "\r ");
        // After the key every row the message used is clear again.
        EXPECT_EQ(RowText(again.con.Shown, 3), "");
        EXPECT_EQ(RowText(again.con.Shown, 4), "<INIT>:");
        EXPECT_EQ(RowText(again.con.Shown, 5), "<FINI>:");
    }
}

// ---- The command table ----

TEST_F(EditorTest, CommandsAreMatchedWholeAndCaseExactly) {
    struct Case {
        std::string line;
        int row;
        std::string shows;
    };
    // A command matches in all capitals or all small letters; mixed case or a stray space makes
    // the line a code entry, refused for not being one byte. A by itself is one byte and opens its
    // entry. The save prompt names nothing after "for" because a new driver has no file name.
    const Case cases[] = {
        {"<INIT>", 22, "New:"},
        {"<init>", 22, "New:"},
        {"<FINI>", 21, "<FINI>:"},
        {"<fini>", 21, "<FINI>:"},
        {"<DESC>", 21, "Description :"},
        {"<desc>", 21, "Description :"},
        {"/DISP", 24, "Please enter starting point for display:"},
        {"/disp", 24, "Please enter starting point for display:"},
        {"/SAVE", 24, "Please enter filename (or just RETURN for ):"},
        {"/save", 24, "Please enter filename (or just RETURN for ):"},
        {"/QUIT", 24, "Are you sure you wish to quit (Y/N)?"},
        {"/quit", 24, "Are you sure you wish to quit (Y/N)?"},
        {"<Init>", 20, "You must enter a single byte to change."},
        {"/Save", 20, "You must enter a single byte to change."},
        {" /SAVE", 20, "You must enter a single byte to change."},
        {"/SAVE ", 20, "You must enter a single byte to change."},
        {"", 20, "You must enter a single byte to change."},
        {"A", 20, "A[beg]:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("command line \"" + c.line + "\"");
        Session run("n" + c.line + "\r");
        EXPECT_EQ(RowText(run.con.Shown, c.row), c.shows);
    }
}

TEST_F(EditorTest, QuitAsksAndNoGoesBackToTheLoop) {
    Run("n/QUIT\rn");
    EXPECT_EQ(Row(23), CommandPrompt);
    EXPECT_EQ(Row(6), Separator);
    EXPECT_EQ(outcome.Status, EIO);  // the keys ran out at the next command

    // The x is ignored and the y quits. Status 0 tells this end from keys running out, which gives
    // EIO as above.
    Session run("n/QUIT\rxy");
    EXPECT_EQ(run.outcome.Status, 0);
    EXPECT_EQ(RowText(run.con.Shown, 24), "Are you sure you wish to quit (Y/N)?");
}

}  // namespace
