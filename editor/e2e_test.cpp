// The real program in tmux at 80 x 25: the screens as a terminal shows
// them, bold included, and the files a run writes.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testing/tmux_session.h"

namespace {

const std::string Title = "Quorvellan Printer Configuration Program                  Version 2.10";
const std::string Question = "Do you wish to use an existing driver(Y/N)?";
const std::string NamePrompt = "Please enter the name of the driver file:";
const std::string Prompt = "Please enter code to change (Normal Character or <###> form):";
const std::string Commands = "<INIT>, <FINI>, <DESC>, /DISP, /SAVE, and /QUIT are also valid.";
const std::string Separator(79, '=');
const std::string PressAnyKey = "Press any key to continue:";
const std::string SingleByte = "You must enter a single byte to change.";
const std::string Notice = "Please make the terminal 80 x 24 or larger.";

// The record is 236 bytes ahead of the entries and 256 entries of 84 bytes: 236 + 21504 = 21740.
constexpr std::size_t RecordSize = 21740;
// An 84-byte entry is a 2-byte mark and two sequences of 41 bytes, a length byte and 40 of content
// each. <INIT>'s sequence at 70 and <FINI>'s at 154 are therefore exactly one entry apart.
constexpr std::size_t InitSeq = 70;  // length byte of <INIT>'s sequence
constexpr std::size_t FiniSeq = 154;
constexpr std::size_t Entry27 = 236 + 27 * 84;  // its Mark; the sequences follow at +2 and +43

// Both rows must match in full, so the test fails while typed text still stands after the prompt.
// A wait for it thus ends only when the program is ready for a new command.
bool AtCommandPrompt(const PaneScreen& s) { return s.Row(23) == Prompt && s.Row(24) == Commands; }

std::vector<std::string> Rows(const PaneScreen& s, int first, int last) {
    std::vector<std::string> rows;
    for (int r = first; r <= last; ++r) rows.push_back(s.Row(r));
    return rows;
}

// The rows read the same and are bold in the same places.
bool SameRows(const PaneScreen& a, const PaneScreen& b, int first, int last) {
    for (int r = first; r <= last; ++r)
        if (a.Row(r) != b.Row(r) || a.BoldMask(r) != b.BoldMask(r)) return false;
    return true;
}

// Drives the program through a tmux pane: a helper sends keys, then waits for the screen they lead
// to before sending more, because the program runs at its own pace. An ASSERT inside a helper
// returns from that helper alone, so tests wrap the calls in ASSERT_NO_FATAL_FAILURE to stop as
// well.
class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
        if (std::getenv("PRCONFIG_BINARY") == nullptr) GTEST_SKIP() << "PRCONFIG_BINARY is not set";
    }

    ::testing::AssertionResult WaitPrompt(const std::string& what = "the command prompt") {
        return S.WaitFor(AtCommandPrompt, what);
    }

    // Starts the program and answers no: a new, cleared driver.
    void StartNew(const std::string& term = "screen") {
        ASSERT_TRUE(S.Start(term));
        ASSERT_TRUE(S.WaitRow(3, Question));
        S.Keys({"n"});
        ASSERT_TRUE(WaitPrompt());
    }

    // Starts the program and loads the named driver.
    void StartWith(const std::string& name) {
        ASSERT_TRUE(S.Start());
        ASSERT_TRUE(S.WaitRow(3, Question));
        S.Keys({"y"});
        ASSERT_TRUE(S.WaitRow(3, NamePrompt));
        S.Line(name);
    }

    // Starts with a name that is not there yet: a new file, a key goes on,
    // and a save with Enter alone creates it.
    void StartWithMissing(const std::string& name) {
        ASSERT_NO_FATAL_FAILURE(StartWith(name));
        ASSERT_TRUE(S.WaitFor(
            [&](const PaneScreen& s) {
                return s.Row(3) == name + " is a new file: /SAVE with Enter creates it." && s.Row(4) == PressAnyKey;
            },
            "the message that the file is new"));
        S.Keys({"Space"});
        ASSERT_TRUE(WaitPrompt());
        // The message about the new file must be gone once the command prompt is back.
        EXPECT_EQ(S.Capture().Row(3), "");
    }

    // A dialog that asks "New:" and then "Is this acceptable (Y/N)?".
    void ChangeValue(const std::string& command, const std::string& value, int row, const std::string& shown) {
        S.Line(command);
        ASSERT_TRUE(S.WaitFor([](const PaneScreen& s) { return s.Row(22).rfind("New:", 0) == 0; }, "New:"));
        S.Line(value);
        ASSERT_TRUE(S.WaitRow(23, "Is this acceptable (Y/N)?"));
        S.Keys({"y"});
        ASSERT_TRUE(S.WaitFor([&](const PaneScreen& s) { return AtCommandPrompt(s) && s.Row(row) == shown; },
                              "row " + std::to_string(row) + " to read \"" + shown + "\""));
    }

    void SaveWithEnter(const std::string& name) {
        S.Line("/SAVE");
        // The prompt repeats the name that Enter alone will use, so this also checks which file
        // the program holds as current.
        ASSERT_TRUE(S.WaitRow(24, "Please enter filename (or just RETURN for " + name + "):"));
        S.Keys({"Enter"});
        ASSERT_TRUE(WaitPrompt("the command prompt after the save"));
    }

    void Quit() {
        S.Line("/QUIT");
        ASSERT_TRUE(S.WaitRow(24, "Are you sure you wish to quit (Y/N)?"));
        S.Keys({"y"});
        // A confirmed quit is expected to end with status 0.
        EXPECT_EQ(S.WaitExit(), 0);
    }

    TmuxSession S;
};

TEST_F(EndToEnd, StartUpScreenAndCommandCycle) {
    ASSERT_TRUE(S.Start());
    ASSERT_TRUE(S.WaitRow(3, Question));
    PaneScreen first = S.Capture();
    EXPECT_EQ(first.Row(1), Title);
    // A bold mask has one character for each column, 'B' for bold and '.' for plain, so comparing
    // it with a repeated character also fixes the length of the row.
    EXPECT_EQ(first.BoldMask(1), std::string(Title.size(), 'B'));
    EXPECT_EQ(first.BoldMask(3), std::string(Question.size(), '.'));
    for (int r : {2, 4, 5, 6, 23, 24, 25}) EXPECT_EQ(first.Row(r), "") << "row " << r;

    S.Keys({"n"});
    ASSERT_TRUE(WaitPrompt());
    PaneScreen s = S.Capture();
    // All 25 rows start out empty and only those with text are filled in, so stray text on any
    // other row fails the comparison. Index 0 is row 1.
    std::vector<std::string> expected(25);
    expected[0] = Title;
    expected[1] = "Description :";
    expected[3] = "<INIT>:";
    expected[4] = "<FINI>:";
    expected[5] = Separator;
    expected[22] = Prompt;
    expected[23] = Commands;
    EXPECT_EQ(Rows(s, 1, 25), expected) << s.Dump();
    EXPECT_EQ(s.BoldMask(2), "BBBBBBBBBBBBB") << "the description line is bright";
    EXPECT_EQ(s.BoldMask(4), ".......");
    EXPECT_EQ(s.BoldMask(6), std::string(79, '.'));
    EXPECT_EQ(s.BoldMask(23), std::string(Prompt.size(), '.'));
    EXPECT_EQ(s.BoldMask(24), std::string(Commands.size(), '.'));
    // The typed command follows the prompt directly.
    EXPECT_EQ(S.Show("#{cursor_x},#{cursor_y}"), std::to_string(Prompt.size()) + ",22");
}

TEST_F(EndToEnd, TypicalEditSavedAndLoadedAgain) {
    ASSERT_NO_FATAL_FAILURE(StartWithMissing("edit.drv"));

    S.Line("<27>");
    ASSERT_TRUE(S.WaitRow(22, "Begin:"));
    PaneScreen entry = S.Capture();
    EXPECT_EQ(entry.Row(20), "<27>[beg]:");
    EXPECT_EQ(entry.Row(21), "<27>[end]:");
    S.Line("<27>E");
    ASSERT_TRUE(S.WaitRow(23, "Is that acceptable (Y/N)?"));
    S.Keys({"y"});
    ASSERT_TRUE(S.WaitRow(22, "End:"));
    EXPECT_EQ(S.Capture().Row(20), "<27>[beg]:<27>E");
    S.Keys({"Enter"});
    ASSERT_TRUE(S.WaitRow(23, "Is this acceptable (Y/N)?"));
    // Answering n to the empty end sequence ends the dialog; the begin sequence accepted before it
    // must still be in the entry.
    S.Keys({"n"});
    ASSERT_TRUE(S.WaitFor([](const PaneScreen& s) { return AtCommandPrompt(s) && s.Row(6) == "<27>[beg]:<27>E"; },
                          "the entry in the window"));
    PaneScreen shown = S.Capture();
    EXPECT_EQ(shown.Row(7), "<27>[end]:");
    EXPECT_EQ(shown.Row(8), Separator);
    // The literal E is bright; the code before it and the label are dim.
    EXPECT_EQ(shown.BoldMask(6), "..............B");

    ASSERT_NO_FATAL_FAILURE(ChangeValue("<INIT>", "<27>@", 4, "<INIT>:<27>@"));
    ASSERT_NO_FATAL_FAILURE(ChangeValue("<FINI>", "<12>", 5, "<FINI>:<12>"));
    ASSERT_NO_FATAL_FAILURE(ChangeValue("<DESC>", "Laser 2000", 2, "Description :Laser 2000"));

    S.Line("/DISP");
    ASSERT_TRUE(S.WaitRow(24, "Please enter starting point for display:"));
    // Starting one above the only entry leaves the window empty, which moves the separator up to
    // row 6; the row it had before, 8, and the one above it must be blanked.
    S.Line("<28>");
    ASSERT_TRUE(S.WaitFor([](const PaneScreen& s) { return AtCommandPrompt(s) && s.Row(6) == Separator; },
                          "the window to start above the entry"));
    EXPECT_EQ(S.Capture().Row(7), "");
    S.Line("/DISP");
    ASSERT_TRUE(S.WaitRow(24, "Please enter starting point for display:"));
    S.Line("<27>");
    ASSERT_TRUE(S.WaitFor([](const PaneScreen& s) { return AtCommandPrompt(s) && s.Row(6) == "<27>[beg]:<27>E"; },
                          "the window to start at the entry"));

    ASSERT_NO_FATAL_FAILURE(SaveWithEnter("edit.drv"));
    std::vector<std::uint8_t> file = S.ReadFile("edit.drv");
    ASSERT_EQ(file.size(), RecordSize);
    // The first byte is the description's length, 10, and the ten characters follow it.
    EXPECT_EQ(std::string(file.begin(), file.begin() + 11), "\x0a" "Laser 2000");
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + InitSeq, file.begin() + InitSeq + 3),
              (std::vector<std::uint8_t>{2, 27, '@'}));
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + FiniSeq, file.begin() + FiniSeq + 2),
              (std::vector<std::uint8_t>{1, 12}));
    // The mark is 27 as two bytes, low byte first, then comes the length 2 and the sequence 27,
    // 'E'.
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + Entry27, file.begin() + Entry27 + 5),
              (std::vector<std::uint8_t>{27, 0, 2, 27, 'E'}));
    EXPECT_EQ(file[Entry27 + 43], 0) << "the end sequence stays empty";

    // Taken before quitting, to compare with the screen after loading: the file must bring back
    // the same text and the same bold places on rows 2 to 18.
    PaneScreen before = S.Capture();
    ASSERT_NO_FATAL_FAILURE(Quit());

    ASSERT_NO_FATAL_FAILURE(StartWith("edit.drv"));
    ASSERT_TRUE(WaitPrompt("the command prompt after loading"));
    PaneScreen again = S.Capture();
    EXPECT_EQ(Rows(again, 2, 18), Rows(before, 2, 18)) << again.Dump();
    EXPECT_TRUE(SameRows(again, before, 2, 18)) << "bold differs after loading";
    EXPECT_EQ(again.Row(3), "");
}

TEST_F(EndToEnd, ASaveNameThatFillsItsRowLeavesTheScreenWhole) {
    ASSERT_NO_FATAL_FAILURE(StartNew());
    ASSERT_NO_FATAL_FAILURE(ChangeValue("<DESC>", "Dot matrix, 10 cpi", 2, "Description :Dot matrix, 10 cpi"));
    // No file is named yet, so the prompt has 44 characters, and 36 more fill the 80 columns of
    // row 24 exactly. The cursor wraps to row 25 and Enter there scrolls the screen.
    const std::string name(36, 'n');
    S.Line("/SAVE");
    ASSERT_TRUE(S.WaitRow(24, "Please enter filename (or just RETURN for ):"));
    // The name ends the row at column 80, so its Enter scrolls the screen.
    S.Line(name);
    // The scroll carried the title off the top; CommandLoop sees that the scroll count has
    // changed, clears the screen and draws the title again.
    ASSERT_TRUE(S.WaitFor([](const PaneScreen& s) { return AtCommandPrompt(s) && s.Row(1) == Title; },
                          "the title back on row 1"));
    PaneScreen s = S.Capture();
    EXPECT_EQ(s.BoldMask(1), std::string(Title.size(), 'B'));
    EXPECT_EQ(s.Row(2), "Description :Dot matrix, 10 cpi");
    EXPECT_EQ(s.Row(3), "");
    EXPECT_EQ(s.Row(6), Separator);
    for (int row = 7; row <= 22; ++row) EXPECT_EQ(s.Row(row), "") << s.Dump();
    EXPECT_EQ(s.Row(25), "");
    EXPECT_EQ(S.ReadFile(name).size(), RecordSize);
}

TEST_F(EndToEnd, LastScreenStaysAfterQuit) {
    ASSERT_NO_FATAL_FAILURE(StartNew());
    ASSERT_NO_FATAL_FAILURE(ChangeValue("<DESC>", "last", 2, "Description :last"));
    ASSERT_NO_FATAL_FAILURE(Quit());
    // The screen is read after the program has ended: the driver and the quit question must still
    // be there, not a cleared or restored screen.
    PaneScreen last = S.CaptureAfterExit();
    EXPECT_EQ(last.Row(1), Title) << last.Dump();
    EXPECT_EQ(last.Row(2), "Description :last");
    EXPECT_EQ(last.Row(6), Separator);
    EXPECT_EQ(last.Row(24), "Are you sure you wish to quit (Y/N)?");
}

TEST_F(EndToEnd, ResizeRedrawsAndSmallTerminalKeepsWorking) {
    ASSERT_NO_FATAL_FAILURE(StartNew());
    ASSERT_NO_FATAL_FAILURE(ChangeValue("<DESC>", "resized", 2, "Description :resized"));
    PaneScreen original = S.Capture();
    auto same = [&](const PaneScreen& s) { return SameRows(s, original, 1, 25); };

    S.Resize(100, 40);
    ASSERT_TRUE(S.WaitFor(
        [&](const PaneScreen& s) {
            // The row count is tested first so that the old 25-row screen, which has the same
            // upper rows, cannot pass for the resized one. The added rows must stay blank.
            if (s.Text.size() != 40 || !same(s)) return false;
            for (int r = 26; r <= 40; ++r)
                if (!s.Row(r).empty()) return false;
            return true;
        },
        "the same screen at 100 x 40"));
    S.Resize(80, 25);
    ASSERT_TRUE(S.WaitFor([&](const PaneScreen& s) { return s.Text.size() == 25 && same(s); },
                          "the same screen back at 80 x 25"));

    // Too small: the notice on the last row, above it the rows and columns
    // round the cursor, which follows the prompt in column 62.
    S.Resize(60, 20);
    ASSERT_TRUE(S.WaitFor(
        [&](const PaneScreen& s) { return s.Row(20) == Notice && s.Row(19) == Prompt.substr(2); },
        "the notice at 60 x 20"));
    S.Type("<DESC>");
    // Six typed characters move the cursor to column 68 and the view to columns 9 to 68, which
    // cuts eight characters from the prompt. The cursor stays in the last column, 59 counted from
    // 0.
    ASSERT_TRUE(S.WaitRow(19, Prompt.substr(8) + "<DESC>")) << "the typed text is in view";
    EXPECT_EQ(S.Show("#{cursor_x},#{cursor_y}"), "59,18");
    S.Keys({"Enter"});
    // The cursor is now near the left edge, so the view is back at column 1 and the short text
    // shows whole.
    ASSERT_TRUE(S.WaitRow(19, "New:"));
    S.Line("small");
    ASSERT_TRUE(S.WaitRow(19, "Is this acceptable (Y/N)?"));
    S.Keys({"y"});
    ASSERT_TRUE(S.WaitFor(
        [&](const PaneScreen& s) { return s.Row(19) == Prompt.substr(2) && s.Row(20) == Notice; },
        "the command prompt at 60 x 20"));

    S.Resize(80, 25);
    // The change made while the view was small must appear on the full screen, and the notice must
    // leave no trace on row 25.
    ASSERT_TRUE(S.WaitFor(
        [](const PaneScreen& s) {
            return s.Text.size() == 25 && AtCommandPrompt(s) && s.Row(1) == Title &&
                   s.Row(2) == "Description :small" && s.Row(25).empty();
        },
        "the whole screen back at 80 x 25 with the change"));
}

// The notice is for a running program: whichever way the run ends, the
// last screen stays without it.
TEST_F(EndToEnd, SmallTerminalKeepsTheLastScreenWithoutTheNotice) {
    for (bool quit : {true, false}) {
        SCOPED_TRACE(quit ? "confirmed quit" : "SIGTERM");
        ASSERT_NO_FATAL_FAILURE(StartNew());
        S.Resize(60, 20);
        ASSERT_TRUE(S.WaitRow(20, Notice));
        if (quit) {
            S.Line("/QUIT");
            ASSERT_TRUE(S.WaitRow(19, "Are you sure you wish to quit (Y/N)?"));
            S.Keys({"y"});
        } else {
            S.Signal(SIGTERM);
        }
        // The two endings have different statuses, so only -1 is ruled out here; what matters is
        // the screen each one leaves.
        ASSERT_NE(S.WaitExit(), -1);
        PaneScreen last = S.CaptureAfterExit();
        EXPECT_EQ(last.Text.size(), 20u) << last.Dump();
        for (int r = 1; r <= 20; ++r) EXPECT_EQ(last.Row(r).find("Please make"), std::string::npos) << last.Dump();
        // The rows up to the cursor's: model rows 6 to 24 after the question;
        // after the signal, 6 to 23 as the command prompt left them (its
        // cursor past column 60) and the signal's message on a line below.
        EXPECT_EQ(last.Row(1), Separator.substr(0, 60)) << last.Dump();
        if (quit) {
            EXPECT_EQ(last.Row(19), "Are you sure you wish to quit (Y/N)?") << last.Dump();
        } else {
            EXPECT_EQ(last.Row(18), Prompt.substr(2, 60)) << last.Dump();
            EXPECT_EQ(last.Row(19), "prconfig ended by signal 15.") << last.Dump();
        }
        EXPECT_EQ(last.Row(20), "");
    }
}

TEST_F(EndToEnd, KeysThatAreNotCharactersAndBackspace) {
    ASSERT_NO_FATAL_FAILURE(StartNew());
    S.Keys({"Up", "Home", "F1"});
    S.Type("A");
    // Keys are handled in order, so once the A is echoed the three before it have been handled
    // too. Waiting for the bare prompt instead would succeed before they had even arrived.
    ASSERT_TRUE(S.WaitRow(23, Prompt + "A")) << "Up, Home and F1 typed nothing";
    S.Keys({"C-h"});
    ASSERT_TRUE(S.WaitRow(23, Prompt));
    S.Keys({"Escape"});
    // Escape alone is known only once the key delay has passed with nothing after it.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    // The A was erased and Escape adds nothing, so Enter sends an empty line, which names no byte
    // and brings the message.
    S.Keys({"Enter"});
    ASSERT_TRUE(S.WaitFor([](const PaneScreen& s) { return s.Row(20) == SingleByte && s.Row(24) == PressAnyKey; },
                          "the message for an empty line"));
    S.Keys({"F1"});  // any key at all goes on
    ASSERT_TRUE(WaitPrompt());
    EXPECT_EQ(S.Capture().Row(2), "Description :");

    S.Line("<DESC>");
    ASSERT_TRUE(S.WaitRow(22, "New:"));
    // The three ways to erase are C-h, BSpace and C-?, each taking back one capital: abcX becomes
    // abc, abcdY becomes abcd, and abcdeZ becomes abcde.
    S.Type("abcX");
    S.Keys({"C-h"});
    S.Type("dY");
    S.Keys({"BSpace"});
    S.Type("eZ");
    S.Keys({"C-?"});
    ASSERT_TRUE(S.WaitRow(22, "New:abcde"));
    S.Keys({"Enter"});
    ASSERT_TRUE(S.WaitRow(23, "Is this acceptable (Y/N)?"));
    S.Keys({"y"});
    ASSERT_TRUE(
        S.WaitFor([](const PaneScreen& s) { return AtCommandPrompt(s) && s.Row(2) == "Description :abcde"; },
                  "the description without the removed characters"));
}

TEST_F(EndToEnd, Utf8DescriptionSavesAsCodePage437) {
    ASSERT_NO_FATAL_FAILURE(StartWithMissing("utf.drv"));
    ASSERT_NO_FATAL_FAILURE(ChangeValue("<DESC>", "Café Ü", 2, "Description :Café Ü"));
    ASSERT_NO_FATAL_FAILURE(SaveWithEnter("utf.drv"));
    std::vector<std::uint8_t> file = S.ReadFile("utf.drv");
    ASSERT_EQ(file.size(), RecordSize);
    // The length counts six code page bytes, although the typed text has eight in UTF-8: é is
    // stored as 0x82 and Ü as 0x9A.
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin(), file.begin() + 7),
              (std::vector<std::uint8_t>{6, 'C', 'a', 'f', 0x82, ' ', 0x9A}));
    ASSERT_NO_FATAL_FAILURE(Quit());

    ASSERT_NO_FATAL_FAILURE(StartWith("utf.drv"));
    // Loading must turn those bytes back into the same characters on the screen.
    ASSERT_TRUE(S.WaitFor(
        [](const PaneScreen& s) { return AtCommandPrompt(s) && s.Row(2) == "Description :Café Ü"; },
        "the description after loading"));
}

TEST_F(EndToEnd, WhatTheTerminalSendsIsNeverTyped) {
    // xterm's description names ESC [ <, the start of SGR mouse reports, as a key.
    ASSERT_NO_FATAL_FAILURE(StartNew("xterm-256color"));
    S.Line("<DESC>");
    ASSERT_TRUE(S.WaitRow(22, "New:"));
    // A letter stands before, between and after the sequences, so a lost letter shows as clearly
    // as a leaked byte. Among them are a title string ended by BEL, a mouse report, a control
    // character sent as UTF-8, a device string broken off by \x18, and two replies in a row. The
    // literal is split before 2J because the 2 would otherwise be read as part of the hex escape.
    for (const char* part : {"a", "\x1b]0;T\x07", "b", "\x1b[<0;5;5M", "c", "\xc2\x9b" "2J", "d", "\x1b_apc\x1b\\", "e",
                             "\x1bP1$r\x18", "f", "\x1b[?1;2c\x1b[I", "g"})
        S.Type(part);
    ASSERT_TRUE(S.WaitRow(22, "New:abcdefg"));
    S.Keys({"Enter"});
    ASSERT_TRUE(S.WaitRow(23, "Is this acceptable (Y/N)?"));
    S.Keys({"y"});
    ASSERT_TRUE(S.WaitFor([](const PaneScreen& s) { return AtCommandPrompt(s) && s.Row(2) == "Description :abcdefg"; },
                          "the description without any of the sequences"));
}

TEST_F(EndToEnd, FileNamesAreUsedAndShownAsTyped) {
    const std::string name = "café ø.prn";  // code page 437 has é but not ø
    ASSERT_TRUE(S.Start());
    ASSERT_TRUE(S.WaitRow(3, Question));
    S.Keys({"y"});
    ASSERT_TRUE(S.WaitRow(3, NamePrompt));
    S.Type(name);
    ASSERT_TRUE(S.WaitRow(3, NamePrompt + name)) << "the echo";
    S.Keys({"Enter"});
    ASSERT_TRUE(S.WaitRow(3, name + " is a new file: /SAVE with Enter creates it.")) << "the new name as typed";
    S.Keys({"Space"});
    ASSERT_TRUE(WaitPrompt());
    ASSERT_NO_FATAL_FAILURE(ChangeValue("<DESC>", "named", 2, "Description :named"));
    ASSERT_NO_FATAL_FAILURE(SaveWithEnter(name));
    EXPECT_EQ(S.ReadFile(name).size(), RecordSize) << "the file on disk is named in UTF-8";
    // A name converted the way a description is would have ended up under this spelling, with é as
    // 0x82; no such file may exist.
    EXPECT_FALSE(std::filesystem::exists(S.Folder + "/caf\x82 .prn"));

    // A name typed in the save dialog echoes as typed, too.
    S.Line("/SAVE");
    const std::string prompt = "Please enter filename (or just RETURN for " + name + "):";
    ASSERT_TRUE(S.WaitRow(24, prompt));
    // The text begins with the character the code page lacks, so an echo that went through the
    // code page could not show it.
    S.Type("ø2");
    ASSERT_TRUE(S.WaitRow(24, prompt + "ø2"));
    S.Keys({"Enter"});
    ASSERT_TRUE(WaitPrompt("the command prompt after the save"));
    // The save under another name must write a complete record of its own.
    EXPECT_EQ(S.ReadFile("ø2").size(), RecordSize);
    ASSERT_NO_FATAL_FAILURE(Quit());

    // The first name is typed again in a new run, so the file is found only if reading and saving
    // treat the name alike.
    ASSERT_NO_FATAL_FAILURE(StartWith(name));
    ASSERT_TRUE(S.WaitFor(
        [](const PaneScreen& s) { return AtCommandPrompt(s) && s.Row(2) == "Description :named"; },
        "the driver loaded again by its name"));
}

// Adds a terminal type as parameter to the same fixture. Only tests written with TEST_P run once
// per type; those of EndToEnd are not repeated.
class EndToEndTerm : public EndToEnd, public ::testing::WithParamInterface<const char*> {};

TEST_P(EndToEndTerm, StartsAndTakesCommands) {
    ASSERT_NO_FATAL_FAILURE(StartNew(GetParam()));
    EXPECT_EQ(S.Capture().Row(1), Title);
    ASSERT_NO_FATAL_FAILURE(ChangeValue("<DESC>", "works", 2, "Description :works"));
    // "Description :" has 13 characters and "works" has 5, so all 18 columns must be bold on
    // either terminal type.
    EXPECT_EQ(S.Capture().BoldMask(2), std::string(18, 'B'));
    ASSERT_NO_FATAL_FAILURE(Quit());
}

INSTANTIATE_TEST_SUITE_P(Terminals, EndToEndTerm, ::testing::Values("vt100", "xterm-256color"),
                         [](const ::testing::TestParamInfo<const char*>& term) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter's name, so xterm-256color becomes xterm_256color.
                             std::string name = term.param;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace
