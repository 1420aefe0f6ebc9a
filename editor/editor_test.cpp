// The whole editor driven through the scripted keyboard: screens row by
// row, the record byte by byte, and the files it writes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "driver/driver_file.h"
#include "editor/display.h"
#include "editor/editor.h"
#include "editor/run_end.h"

namespace {

namespace fs = std::filesystem;

const std::string Title = "Quorvellan Printer Configuration Program                  Version 2.10";
const std::string Separator(79, '=');
const std::string CommandPrompt = "Please enter code to change (Normal Character or <###> form):";
const std::string CommandList = "<INIT>, <FINI>, <DESC>, /DISP, /SAVE, and /QUIT are also valid.";

std::vector<std::uint8_t> Seq(const ByteSeq& s) { return {s.Content, s.Content + s.Length}; }

std::vector<std::uint8_t> FileBytes(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteRecord(const std::string& name, const DriverRecord& record) {
    std::ofstream out(name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&record), sizeof record);
}

// One whole run on the keys: it ends when they run out, unless they quit.
struct Session {
    explicit Session(const std::string& keys) {
        Type(con, keys);
        outcome = RunEditor(ed);
    }
    Console con;
    Editor ed{con};
    RunOutcome outcome;
};

struct EditorTest : testing::Test {
    Console con;
    std::unique_ptr<Editor> ed = std::make_unique<Editor>(con);
    RunOutcome outcome;
    std::string dir;

    void SetUp() override {
        char templ[] = "/tmp/prconfig-editor-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        // Work that a run keeps when its keys run out lands here.
        home = fs::current_path();
        fs::current_path(dir);
    }
    void TearDown() override {
        fs::current_path(home);
        fs::remove_all(dir);
    }
    fs::path home;

    std::string Path(const std::string& name) const { return dir + "/" + name; }

    // Runs a whole session on the keys; the run ends when they run out,
    // unless the keys quit first.
    void Run(const std::string& keys) {
        Type(con, keys);
        outcome = RunEditor(*ed);
    }
    // The screen as the user saw it when the keys ran out.
    std::string Row(int row) const { return RowText(con.Shown, row); }
    bool Bright(int column, int row) const { return CellAt(con.Shown, column, row).Bright; }
    const CodeEntry& Entry(int c) const { return ed->Driver.Codes[c]; }
};

// ---- Start-up ----

TEST_F(EditorTest, StartUpShowsTheTitleAndTheQuestion) {
    Run("");
    EXPECT_EQ(Row(1), Title);
    EXPECT_TRUE(Bright(1, 1));
    EXPECT_EQ(Row(3), "Do you wish to use an existing driver(Y/N)?");
    EXPECT_FALSE(Bright(1, 3));
}

TEST_F(EditorTest, QuestionsRepeatOnOtherKeys) {
    Run("x1\x1b\r ");
    EXPECT_EQ(Row(3), "Do you wish to use an existing driver(Y/N)?");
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
    for (int row = 7; row <= 22; ++row) EXPECT_EQ(Row(row), "") << row;
    EXPECT_EQ(Row(23), CommandPrompt);
    EXPECT_EQ(Row(24), CommandList);
    EXPECT_FALSE(Bright(1, 23));
}

TEST_F(EditorTest, AnEmptyNameStartsANewDriver) {
    Run("y\r/save\r\r");
    EXPECT_EQ(ed->DriverFileName, "");
    EXPECT_EQ(Row(20), "No file name: the driver was not saved.");
    EXPECT_EQ(Row(24), "Press any key to continue:");
}

TEST_F(EditorTest, LoadsTheNamedDriver) {
    DriverRecord r{};
    Assign(r.Description, "Laser 4");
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
        int rows = static_cast<int>(expected.size() / 80) + 1;
        for (int i = 0; i < rows; ++i) {
            std::string part = expected.substr(static_cast<std::size_t>(i) * 80, 80);
            part.erase(part.find_last_not_of(' ') + 1);
            EXPECT_EQ(RowText(run.con.Shown, 3 + i), part);
        }
        EXPECT_EQ(RowText(run.con.Shown, 3 + rows), "Press any key to continue:");
        EXPECT_EQ(run.ed.DriverFileName, c.keepsName ? name : "");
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

// ---- Save and quit ----

TEST_F(EditorTest, SaveWritesToTheStartUpNameOrATypedOne) {
    std::string start = Path("start.drv");
    std::string other = Path("other.drv");
    Run("y" + start + "\r " + "<DESC>\rfirst\ry" + "/SAVE\r\r" + "<DESC>\rsecond\ry" + "/save\r" + other + "\r" + "/SAVE\r");
    // The third save offers the start-up name again.
    EXPECT_EQ(Row(24) + Row(25), "Please enter filename (or just RETURN for " + start + "):");
    auto startBytes = FileBytes(start);
    auto otherBytes = FileBytes(other);
    ASSERT_EQ(startBytes.size(), DriverRecordSize);
    ASSERT_EQ(otherBytes.size(), DriverRecordSize);
    EXPECT_EQ(std::string(startBytes.begin() + 1, startBytes.begin() + 6), "first");
    EXPECT_EQ(std::string(otherBytes.begin() + 1, otherBytes.begin() + 7), "second");
    EXPECT_EQ(ed->DriverFileName, start);
}

// "café ø.prn" as the decoder gives it: é as its code page 437 byte, ø
// (which code page 437 lacks) as a typed character.
void TypeCafeName(Console& con) {
    Type(con, "caf\x82 ");
    con.Script.push_back(KeyTyped(U'ø'));
    Type(con, ".prn");
}

TEST_F(EditorTest, ANameIsUsedAndShownAsTyped) {
    const std::string name = "caf\xc3\xa9 \xc3\xb8.prn";  // UTF-8
    Type(con, "y");
    TypeCafeName(con);
    Type(con, "\r");
    Run(" <DESC>\rx\ry/SAVE\r\r/SAVE\r");
    EXPECT_EQ(ed->DriverFileName, name);
    EXPECT_EQ(FileBytes(Path(name)).size(), DriverRecordSize);
    EXPECT_EQ(Row(24), "Please enter filename (or just RETURN for café ø.prn):");

    // A new name is told as typed, too.
    Console fresh;
    Editor missing(fresh);
    Type(fresh, "y");
    TypeCafeName(fresh);
    Type(fresh, "x\r");
    RunEditor(missing);
    EXPECT_EQ(RowText(fresh.Shown, 3), "café ø.prnx is a new file: /SAVE with Enter creates it.");
    EXPECT_EQ(RowText(fresh.Shown, 1), Title);
}

TEST_F(EditorTest, InASingleByteLocaleANameIsItsBytes) {
    con.Utf8 = false;
    Type(con, "n/SAVE\rcaf");
    con.Script.push_back(KeyTyped(0xE9));
    Run("\r");
    EXPECT_EQ(FileBytes(Path("caf\xe9")).size(), DriverRecordSize);
}

// Bytes that are no UTF-8 would otherwise be dropped from the name, and a
// file of another name loaded or written.
TEST_F(EditorTest, ANameWithBrokenUtf8IsRefused) {
    const std::string refused = std::string(": ") + std::strerror(EILSEQ) + " (error " + std::to_string(EILSEQ) + ").";
    WriteRecord(Path("bad.prn"), DriverRecord{});
    Type(con, "ybad");
    con.Script.push_back(KeyBroken);
    Type(con, ".prn\r");
    Run("");
    EXPECT_EQ(Row(3) + Row(4), "Could not load bad\uFFFD.prn" + refused);
    EXPECT_EQ(ed->DriverFileName, "");

    Console later;
    Editor saving(later);
    Type(later, "n/SAVE\rnew");
    later.Script.push_back(KeyBroken);
    Type(later, ".prn\r");
    RunEditor(saving);
    EXPECT_EQ(RowText(later.Shown, 20) + RowText(later.Shown, 21), "Could not save new\uFFFD.prn" + refused);
    EXPECT_FALSE(fs::exists(Path("new.prn")));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1) << "bad.prn alone";
}

TEST_F(EditorTest, TheNameLimitCountsBytes) {
    std::string fits, tooLong;
    for (int i = 0; i < 39; ++i) fits += "\xc3\xb8";
    tooLong = fits + "\xc3\xb8";
    fits += "a";  // 79 bytes
    Type(con, "n/SAVE\r");
    for (int i = 0; i < 39; ++i) con.Script.push_back(KeyTyped(U'ø'));
    Type(con, "a\r/SAVE\r");
    for (int i = 0; i < 40; ++i) con.Script.push_back(KeyTyped(U'ø'));
    Type(con, "\r");
    Run("");
    EXPECT_EQ(FileBytes(Path(fits)).size(), DriverRecordSize);
    EXPECT_FALSE(fs::exists(Path(tooLong)));
    EXPECT_EQ(Row(20) + Row(21), "Could not save " + tooLong + ": File name too long (error 36).");
}

TEST_F(EditorTest, ACleanRecordSavesAsZeros) {
    Run("n/SAVE\r" + Path("zero.drv") + "\r");
    EXPECT_EQ(FileBytes(Path("zero.drv")), std::vector<std::uint8_t>(DriverRecordSize, 0));
}

TEST_F(EditorTest, AFailedSaveIsToldAndTheRunGoesOn) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const std::string terminal = ptsname(master);
    struct Case {
        std::string name;
        std::string reason;
    };
    const Case cases[] = {
        {Path("no/such/folder.drv"), "No such file or directory (error 2)."},
        {terminal, "it is a terminal (error 1)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session run("n<DESC>\rkept\ry/SAVE\r" + c.name + "\r");
        EXPECT_EQ(RowText(run.con.Shown, 20), ("Could not save " + c.name + ": " + c.reason).substr(0, 80));
        EXPECT_EQ(RowText(run.con.Shown, 24), "Press any key to continue:");
        // The run went on (to the end of the keys) with the record unchanged.
        EXPECT_EQ(run.outcome.Status, EIO);
        EXPECT_TRUE(HasUnsavedChanges(run.ed));
        EXPECT_EQ(std::string(run.ed.Driver.Description.Content, run.ed.Driver.Description.Content + 4), "kept");
    }
    close(master);
    close(slave);
}

TEST_F(EditorTest, QuitAsksAndNoGoesBackToTheLoop) {
    Run("n/QUIT\rn");
    EXPECT_EQ(Row(23), CommandPrompt);
    EXPECT_EQ(Row(6), Separator);
    EXPECT_EQ(outcome.Status, EIO);  // the keys ran out at the next command

    Session run("n/QUIT\rxy");
    EXPECT_EQ(run.outcome.Status, 0);
    EXPECT_EQ(RowText(run.con.Shown, 24), "Are you sure you wish to quit (Y/N)?");
}

// ---- A file changed meanwhile ----

// One run in steps, so that another writer can act between them.
struct SteppedRun {
    Console con;
    Editor ed{con};
    RunOutcome outcome;

    void Begin(const std::string& keys) {
        Type(con, keys);
        StartUp(ed);
    }
    // Commands, then a confirmed quit after which the run can go on.
    void Pause(const std::string& keys) {
        Type(con, keys + "/QUIT\ry");
        CommandLoop(ed);
        ed.QuitRequested = false;
    }
    // The rest of the run, to where the keys run out.
    void Finish(const std::string& keys) {
        Type(con, keys);
        try {
            CommandLoop(ed);
        } catch (const RunEnd& end) {
            outcome = end.Outcome;
        }
    }
    std::string Row(int row) const { return RowText(con.Shown, row); }
};

DriverRecord Described(const std::string& text) {
    DriverRecord r{};
    Assign(r.Description, text);
    return r;
}

// What the description in a saved file says.
std::string DescriptionIn(const std::string& name) {
    auto bytes = FileBytes(name);
    if (bytes.size() < DriverRecordSize) return "(" + std::to_string(bytes.size()) + " bytes)";
    return std::string(bytes.begin() + 1, bytes.begin() + 1 + bytes[0]);
}

const std::string Changed = "shared.drv has changed since it was loaded or last saved.";

// Rows 20 to 23 as one line, as a long message wraps there.
std::string PromptRows(const Screen& screen) {
    std::string rows;
    for (int row = 20; row <= 23; ++row) {
        std::string text = RowText(screen, row);
        rows += row < 23 ? text + std::string(80 - text.size(), ' ') : text;
    }
    return rows.substr(0, rows.find_last_not_of(' ') + 1);
}

TEST_F(EditorTest, ASaveAsksOnlyOverAFileChangedSinceThisRunReadOrWroteIt) {
    using Writer = void (*)();
    struct Case {
        const char* name;
        bool savedFirst;  // else loaded at start-up
        Writer other;     // what another writer does meanwhile
        std::string saveAs;
        const char* said;  // after the name, when the save asks first
        std::string file = "shared.drv";
    };
    const char* changed = " has changed since it was loaded or last saved.";
    Writer rewritten = [] { WriteRecord("shared.drv", Described("theirs")); };
    const Case cases[] = {
        {"rewritten", false, rewritten, "", changed},
        {"rewritten after this run saved it", true, rewritten, "shared.drv", changed},
        {"grown past one record", false, [] { std::ofstream("shared.drv", std::ios::app) << "tail"; }, "", changed},
        {"cut short", false, [] { fs::resize_file("shared.drv", 100); }, "", changed},
        {"reached as ./shared.drv", false, rewritten, "./shared.drv", changed},
        {"reached through a link", false,
         [] {
             WriteRecord("shared.drv", Described("theirs"));
             fs::create_symlink("shared.drv", "link.drv");
         },
         "link.drv", changed},
        {"swapped for a link to another file with the same bytes", false,
         [] {
             WriteRecord("other.drv", Described("orig"));
             fs::remove("shared.drv");
             fs::create_symlink("other.drv", "shared.drv");
         },
         "", " now leads to another file than when it was loaded or last saved."},
        {"replaced by a new file with other bytes", false,
         [] {
             WriteRecord("copy.drv", Described("theirs"));
             fs::rename("copy.drv", "shared.drv");
         },
         "", " has been replaced by another file since it was loaded or last saved."},
        {"its folder no longer resolved", false,
         [] {
             fs::rename("sub", "gone");
             fs::create_symlink("sub", "sub");
         },
         "",
         " can no longer be reached to compare with what was loaded or last saved: Too many levels of symbolic "
         "links.",
         "sub/shared.drv"},
        {"touched only", false, [] { fs::last_write_time("shared.drv", fs::file_time_type::clock::now()); }, "",
         nullptr},
        {"replaced by the same bytes", false,
         [] {
             WriteRecord("copy.drv", Described("orig"));
             fs::rename("copy.drv", "shared.drv");
         },
         "", nullptr},
        {"moved, with a link left to it", false,
         [] {
             fs::rename("shared.drv", "moved.drv");
             fs::create_symlink("moved.drv", "shared.drv");
         },
         "", nullptr},
        {"removed", false, [] { fs::remove("shared.drv"); }, "", nullptr},
        {"another name, never read or written", false, [] { WriteRecord("other.drv", Described("theirs")); },
         "other.drv", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
        fs::create_directory("sub");
        WriteRecord(c.file, Described("orig"));
        SteppedRun run;
        if (c.savedFirst) {
            run.Begin("n");
            run.Pause("/SAVE\r" + c.file + "\r");
        } else {
            run.Begin("y" + c.file + "\r");
        }
        c.other();
        const std::string target = c.saveAs.empty() ? c.file : c.saveAs;
        std::error_code ec;
        const auto before = fs::exists(target, ec) ? FileBytes(target) : std::vector<std::uint8_t>{};
        // The keys run out at the question, which leaves the file as it is.
        run.Finish("<DESC>\rmine\ry/SAVE\r" + c.saveAs + "\r");
        if (c.said) {
            EXPECT_EQ(PromptRows(run.con.Shown), target + c.said);
            EXPECT_EQ(run.Row(24), "Overwrite it (Y/N)?");
            if (!before.empty()) {
                EXPECT_EQ(FileBytes(target), before);
            }
        } else {
            EXPECT_EQ(run.Row(23), CommandPrompt);
            EXPECT_EQ(DescriptionIn(target), "mine");
        }
    }
}
// Loaded at start-up, then rewritten by another writer.
void LoadThenRewritten(SteppedRun& run) {
    WriteRecord("shared.drv", Described("orig"));
    run.Begin("yshared.drv\r");
    WriteRecord("shared.drv", Described("theirs"));
}

TEST_F(EditorTest, TheChangedFileIsNamedAsTyped) {
    const std::string name = "caf\xc3\xa9 \xc3\xb8.prn";
    WriteRecord(name, Described("orig"));
    SteppedRun run;
    Type(run.con, "y");
    TypeCafeName(run.con);
    run.Begin("\r");
    WriteRecord(name, Described("theirs"));
    run.Finish("/SAVE\r\r");
    EXPECT_EQ(run.Row(20), "café ø.prn has changed since it was loaded or last saved.");
    // One cell a character, not one a byte of its UTF-8.
    EXPECT_EQ(CellAt(run.con.Shown, 4, 20).Typed, U'é');
    EXPECT_EQ(CellAt(run.con.Shown, 6, 20).Typed, U'ø');
}

TEST_F(EditorTest, TheOverwriteQuestionComesAgainUnderItsMessage) {
    SteppedRun run;
    LoadThenRewritten(run);
    run.Finish("/SAVE\r\rx\r5 ");
    EXPECT_EQ(run.Row(20), Changed);
    for (int row = 21; row <= 23; ++row) EXPECT_EQ(run.Row(row), "") << row;
    EXPECT_EQ(run.Row(24), "Overwrite it (Y/N)?");
    EXPECT_EQ(run.con.Shown.Column, 20);
    EXPECT_EQ(DescriptionIn("shared.drv"), "theirs");
}

TEST_F(EditorTest, AChangedFileIsOverwrittenOnYesAndAskedForAgainAfterNo) {
    struct Case {
        std::string answer;
        std::string after;
        bool askedAgain;  // at the next save
    };
    const Case cases[] = {
        {"n", "theirs", true},
        {"N", "theirs", true},
        {"y", "mine", false},
        {"xY", "mine", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        SteppedRun run;
        LoadThenRewritten(run);
        run.Finish("<DESC>\rmine\ry/SAVE\r\r" + c.answer + "/SAVE\r\r");
        EXPECT_EQ(DescriptionIn("shared.drv"), c.after);
        EXPECT_EQ(run.Row(c.askedAgain ? 24 : 23), c.askedAgain ? "Overwrite it (Y/N)?" : CommandPrompt);
        EXPECT_EQ(HasUnsavedChanges(run.ed), c.askedAgain);
        fs::remove("shared.drv.save");
    }
}

// ---- Failures end the run with their number ----

TEST_F(EditorTest, AConsoleFailureEndsTheRunWithItsNumber) {
    Type(con, "n");
    con.Script.push_back(ScriptFailure(ENOSPC));
    outcome = RunEditor(*ed);
    EXPECT_EQ(outcome.Status, ENOSPC);
    EXPECT_EQ(outcome.Signal, 0);
    // Written at the cursor, after the command prompt on row 23.
    std::string end = RowText(con.Model, 23) + RowText(con.Model, 24);
    EXPECT_NE(end.find("error 28"), std::string::npos);
    // Nothing of what the message was written over is left after it.
    EXPECT_EQ(end.find("valid"), std::string::npos) << end;
}

TEST_F(EditorTest, AnOutputFailureWhileDrawingIsHeldUntilTheNextTest) {
    con.FailOutputAfter = 3;  // during the first display
    con.OutputErrno = EIO;
    Run("n/QUIT\ry");
    EXPECT_EQ(outcome.Status, EIO);
    EXPECT_EQ(Row(23), "");  // nothing was asked: the first test ended the run
}

TEST_F(EditorTest, EndOfInputKeepsUnsavedWorkBesideTheStartUpName) {
    std::string start = Path("work.drv");
    Run("y" + start + "\r <DESC>\runsaved\ry");
    EXPECT_EQ(outcome.Status, EIO);
    auto saved = FileBytes(start + ".save");
    ASSERT_EQ(saved.size(), DriverRecordSize);
    EXPECT_EQ(std::string(saved.begin() + 1, saved.begin() + 8), "unsaved");
    EXPECT_FALSE(fs::exists(start));
}

// The end of a run by a signal is said on a line of its own once the
// terminal is given back, not run on after the prompt the signal came at.
TEST_F(EditorTest, ASignalsMessageIsSaidAfterTheLastScreen) {
    SteppedRun run;
    run.Begin("n");
    run.Pause("<DESC>\rkept\ry");
    run.con.Signal = SIGTERM;
    run.Finish("");
    EXPECT_EQ(run.outcome.Signal, SIGTERM);
    EXPECT_EQ(run.outcome.Farewell.rfind("prconfig ended by signal 15. Unsaved changes are in prconfig.", 0), 0u)
        << run.outcome.Farewell;
    for (int row = 20; row <= 25; ++row)
        EXPECT_EQ(RowText(run.con.Model, row).find("prconfig ended"), std::string::npos) << row;
}

// A signal at a single-key question ends the run there, the question still
// on the screen, not after the rest of the dialog has cleared it.
TEST_F(EditorTest, ASignalAtAKeyEndsTheRunWithTheScreenAsItStood) {
    struct Case {
        const char* Label;
        std::string Keys;
        int Row;
        std::string Text;
    } cases[] = {
        {"the start-up question", "", 3, "Do you wish to use an existing driver(Y/N)?"},
        {"the quit question", "n/QUIT\r", 24, "Are you sure you wish to quit (Y/N)?"},
        {"a confirmation", "n<DESC>\rabc\r", 23, "Is this acceptable (Y/N)?"},
        {"press any key", "nAB\r", 24, "Press any key to continue:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        Console keys;
        Editor run(keys);
        Type(keys, c.Keys);
        keys.Script.push_back(ScriptSignal(SIGTERM));
        RunOutcome ended = RunEditor(run);
        EXPECT_EQ(ended.Signal, SIGTERM);
        EXPECT_EQ(RowText(keys.Model, c.Row), c.Text);
        EXPECT_EQ(RowText(keys.Model, 1), Title);
        EXPECT_EQ(ended.Farewell, "prconfig ended by signal 15.");
    }
}

// What a crash handler does, called here directly: the copy only when
// there is work to keep, never over an existing file, and a message that
// stays within the room it is given.
TEST_F(EditorTest, TheCrashRescueKeepsOnlyUnsavedWorkAndSaysWhere) {
    const std::string pidName = "prconfig." + std::to_string(getpid()) + ".save";
    struct Case {
        const char* what;
        bool changed;
        std::string startName;
        bool taken;  // START.save is there already
        std::size_t room;
        std::string file;
        std::string message;
        bool endedFirst = false;  // the run's own end has kept the work already
    };
    const Case cases[] = {
        {"unchanged", false, "d.drv", false, 256, "", "prconfig ended by signal 11."},
        {"after the run's own end kept it", true, "d.drv", false, 256, "d.drv.save",
         "prconfig ended by signal 11. Unsaved changes are in d.drv.save.", true},
        {"beside the name", true, "d.drv", false, 256, "d.drv.save",
         "prconfig ended by signal 11. Unsaved changes are in d.drv.save."},
        {"beside, taken", true, "d.drv", true, 256, "d.drv.save.1",
         "prconfig ended by signal 11. Unsaved changes are in d.drv.save.1."},
        {"no name", true, "", false, 256, pidName,
         "prconfig ended by signal 11. Unsaved changes are in " + pidName + "."},
        {"little room", true, "d.drv", false, 12, "d.drv.save", "prconfig en"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
        if (c.taken) std::ofstream(c.startName + ".save") << "older";
        ed = std::make_unique<Editor>(con);
        ed->DriverFileName = c.startName;
        if (c.changed) Assign(ed->Driver.Description, std::string_view("kept"));
        PrepareRescue(*ed);
        if (c.endedFirst) {
            EXPECT_EQ(EmergencySave(*ed), c.file);
        }
        std::vector<char> message(c.room + 1, '#');
        std::size_t size = RescueAfterCrash(11, message.data(), c.room);
        EXPECT_EQ(std::string(message.data(), size), c.message);
        EXPECT_EQ(message[c.room], '#') << "wrote past the room given";
        std::size_t files = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++files;
        EXPECT_EQ(files, (c.file.empty() ? 0u : 1u) + (c.taken ? 1u : 0u));
        if (!c.file.empty()) {
            EXPECT_EQ(FileBytes(c.file).size(), DriverRecordSize);
        }
    }
}

TEST_F(EditorTest, NothingIsKeptWithoutChangesOrAfterAQuit) {
    std::string start = Path("work.drv");
    Run("y" + start + "\r <DESC>\rx\ry/SAVE\r\r");
    EXPECT_EQ(outcome.Status, EIO);
    EXPECT_FALSE(fs::exists(start + ".save"));

    Session run("y" + start + "\r<DESC>\ry\ry/QUIT\ry");
    EXPECT_EQ(run.outcome.Status, 0);
    EXPECT_FALSE(fs::exists(start + ".save"));
}

// Only a regular file keeps the work: a device or pipe takes the bytes and
// holds none, so the end of the run still keeps the edits.
TEST_F(EditorTest, OnlyASaveToARegularFileCountsAsSaved) {
    struct Case {
        const char* name;
        std::string target;
        bool kept;  // the work counts as saved
    };
    const Case cases[] = {
        {"a regular file", "out.drv", true},
        {"a link to a regular file", "link.drv", true},
        {"/dev/null", "/dev/null", false},
        {"a link to /dev/null", "null.drv", false},
        {"a pipe that took the bytes", "fifo", false},
    };
    const std::string rescue = "prconfig." + std::to_string(getpid()) + ".save";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& e : fs::directory_iterator(dir)) fs::remove(e.path());
        fs::create_symlink("out.drv", "link.drv");
        fs::create_symlink("/dev/null", "null.drv");
        ASSERT_EQ(mkfifo("fifo", 0600), 0) << strerror(errno);
        int reader = open("fifo", O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0) << strerror(errno);
        Session run("n<DESC>\rwork\ry/SAVE\r" + c.target + "\r");
        close(reader);
        EXPECT_EQ(RowText(run.con.Shown, 23), CommandPrompt) << "the save did not succeed";
        EXPECT_EQ(HasUnsavedChanges(run.ed), !c.kept);
        EXPECT_EQ(fs::exists(rescue), !c.kept);
        std::string end = RowText(run.con.Model, 23) + RowText(run.con.Model, 24);
        EXPECT_EQ(end.find("Unsaved changes are in " + rescue) != std::string::npos, !c.kept) << end;
    }
}

// ---- Display ----

struct DisplayTest : testing::Test {
    Console con;
    DriverRecord r{};
    void SetUp() override { ClearScreen(con); }
    void Define(int c, const std::string& begin, const std::string& end = "") {
        Assign(r.Codes[c].BeginSeq, begin);
        Assign(r.Codes[c].EndSeq, end);
        SetMark(r.Codes[c], static_cast<std::uint16_t>(c));
    }
    std::vector<std::string> Shown(int from, int to) {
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
    EXPECT_EQ(Shown(6, 10), (Rows{"<0>[beg]:z", "<0>[end]:", "<255>[beg]:<255>", "<255>[end]:<60>", Separator}));
}

TEST_F(DisplayTest, AnEightyCharacterLinePushesTheNextEntriesDown) {
    // "A[beg]:" is 7 characters; 18 codes of 4 and one letter make 80.
    Define('A', std::string(18, '\x1b') + "x");
    Define('B', "b");
    Define('C', "c");
    std::string codes;
    for (int i = 0; i < 18; ++i) codes += "<27>";
    EXPECT_EQ(Shown(6, 13), (Rows{"A[beg]:" + codes + "x", "", "A[end]:", "B[beg]:b", "B[end]:", "C[beg]:c",
                                 Separator, ""}));
}

TEST_F(DisplayTest, ShowsTheDescriptionBrightAndSequencesInCodeNotation) {
    Assign(r.Description, "Dot matrix");
    Assign(r.Init.BeginSeq, "\x1b@");
    Assign(r.Fini.BeginSeq, " <");
    EXPECT_EQ(Shown(2, 6), (Rows{"Description :Dot matrix", "", "<INIT>:<27>@", "<FINI>:<32><60>", Separator}));
    EXPECT_TRUE(CellAt(con.Model, 1, 2).Bright);
    EXPECT_TRUE(CellAt(con.Model, 23, 2).Bright);
    EXPECT_FALSE(CellAt(con.Model, 8, 4).Bright);   // <27>
    EXPECT_TRUE(CellAt(con.Model, 12, 4).Bright);   // @
    EXPECT_FALSE(CellAt(con.Model, 1, 4).Bright);   // label
}

TEST_F(DisplayTest, LengthBytesPastTheCapacityShowOnlyTheField) {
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
        Session run("n" + c.keys);
        EXPECT_EQ(run.ed.DisplayStart, c.start);
    }
}

TEST_F(EditorTest, TheWindowListsDefinedEntriesFromTheStart) {
    Run("n<100>\rx\ry\rn<201>\ry\ry\rn/DISP\r<200>\r");
    EXPECT_EQ(Row(6), "<201>[beg]:y");
    EXPECT_EQ(Row(8), Separator);
}

// ---- Edit dialogs ----

// Before the question, row 24 names the first thing the stored value will
// lack; the keys run out at the question, so the screen is as it asked.
TEST_F(EditorTest, WhatTheTypedTextLosesIsSaidBeforeTheQuestion) {
    const std::string code300 = "Left out: <300> is not a code from 0 to 255.";
    const std::string past40 = "Left out: everything past the 40th byte.";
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
        Session run("n" + c.keys);
        EXPECT_EQ(RowText(run.con.Shown, 23), c.question);
        EXPECT_EQ(RowText(run.con.Shown, 24), c.leftOut);
        if (!c.leftOut.empty()) {
            EXPECT_FALSE(CellAt(run.con.Shown, 1, 24).Bright);
        }
    }
}

TEST_F(EditorTest, TheLeftOutLineGoesWithTheAnswer) {
    Run("nA\r<27><300>X\ry\r");
    EXPECT_EQ(Row(22), "End:");
    EXPECT_EQ(Row(24), "");
    EXPECT_EQ(Seq(Entry('A').BeginSeq), (std::vector<std::uint8_t>{27, 'X'})) << "the bytes kept are the same";
    Session init("n<INIT>\r<300>\ry");
    EXPECT_EQ(RowText(init.con.Shown, 24), CommandList);
}

TEST_F(EditorTest, ACodeEntryAcceptedShowsInTheWindow) {
    Run("nA\r<27>E\ry<27>F\ry");
    EXPECT_EQ(GetMark(Entry('A')), 'A');
    EXPECT_EQ(Seq(Entry('A').BeginSeq), (std::vector<std::uint8_t>{27, 69}));
    EXPECT_EQ(Seq(Entry('A').EndSeq), (std::vector<std::uint8_t>{27, 70}));
    EXPECT_EQ(Row(6), "A[beg]:<27>E");
    EXPECT_EQ(Row(7), "A[end]:<27>F");
    EXPECT_TRUE(Bright(12, 6));
    EXPECT_FALSE(Bright(8, 6));
}

TEST_F(EditorTest, TheCodeEntryDialogShowsTheEntryAndAsksInTurn) {
    Run("n<27>\r<27>E\r");
    EXPECT_EQ(Row(20), "<27>[beg]:");
    EXPECT_EQ(Row(21), "<27>[end]:");
    EXPECT_EQ(Row(22), "Begin:<27>E");
    EXPECT_EQ(Row(23), "Is that acceptable (Y/N)?");
    EXPECT_TRUE(Bright(7, 22));

    Session run("n<27>\r<27>E\ry");
    EXPECT_EQ(RowText(run.con.Shown, 20), "<27>[beg]:<27>E");  // shown again as it now stands
    EXPECT_EQ(RowText(run.con.Shown, 22), "End:");
    EXPECT_EQ(RowText(run.con.Shown, 23), "");  // the confirmation was cleared
}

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
        int entry = c.keys[0] == '<' ? 0 : c.keys[0];
        const CodeEntry& e = run.ed.Driver.Codes[entry];
        EXPECT_EQ(GetMark(e), c.mark);
        EXPECT_EQ(Seq(e.BeginSeq), c.begin);
        EXPECT_EQ(Seq(e.EndSeq), c.end);
    }
}

TEST_F(EditorTest, AnUnmarkedEntryVanishesButKeepsItsBytes) {
    Run("n<27>\r<27>E\ry\ry");
    EXPECT_EQ(GetMark(Entry(27)), 0);
    EXPECT_EQ(Seq(Entry(27).BeginSeq), (std::vector<std::uint8_t>{27, 69}));
    EXPECT_EQ(Row(6), Separator);
}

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

TEST_F(EditorTest, SequenceDialogsStoreOnYesOnly) {
    struct Case {
        const char* name;
        std::string keys;
        const ByteSeq& (*field)(const DriverRecord&);
        std::vector<std::uint8_t> stored;
    };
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
    EXPECT_FALSE(Bright(5, 22));
    EXPECT_EQ(Row(23), "Is this acceptable (Y/N)?");

    Session run("n<FINI>\rA\r");
    EXPECT_TRUE(CellAt(run.con.Shown, 5, 22).Bright);
}

TEST_F(EditorTest, TheDescriptionIsStoredAsTypedAndCut) {
    std::string typed = "<27>" + std::string(66, 'd');
    Run("n<DESC>\r" + typed + "\ry<DESC>\r");
    EXPECT_EQ(ed->Driver.Description.Length, 67);
    EXPECT_EQ(std::string(ed->Driver.Description.Content, ed->Driver.Description.Content + 67), typed.substr(0, 67));
    EXPECT_EQ(Row(21), ("Description :" + typed).substr(0, 80));
    EXPECT_TRUE(Bright(1, 21));
}

TEST_F(EditorTest, AShorterValueKeepsTheOldTailInTheFile) {
    std::string name = Path("tail.drv");
    Run("nA\rABCDE\ry\rnA\rxy\ry\rn/SAVE\r" + name + "\r");
    auto bytes = FileBytes(name);
    ASSERT_EQ(bytes.size(), DriverRecordSize);
    std::size_t begin = 236 + 84 * 'A' + 2;
    EXPECT_EQ(std::string(bytes.begin() + static_cast<long>(begin), bytes.begin() + static_cast<long>(begin) + 6),
              "\x02xyCDE");
}

}  // namespace
