// Saving, through the scripted keyboard: the names it takes, what it
// writes, and a file another writer changed meanwhile.
#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/scripted_run.h"

namespace {

namespace fs = std::filesystem;

// ---- Where a save goes ----

TEST_F(EditorTest, SaveWritesToTheStartUpNameOrATypedOne) {
    std::string start = Path("start.drv");
    std::string other = Path("other.drv");
    // The space after the first Return answers the notice that start.drv is a new file. A bare
    // Return at the name prompt saves to the start-up name, and the last /SAVE gets no answer, so
    // its prompt is still there to be read.
    Run("y" + start + "\r " + "<DESC>\rfirst\ry" + "/SAVE\r\r" + "<DESC>\rsecond\ry" + "/save\r" + other + "\r" + "/SAVE\r");
    // The third save offers the start-up name again.
    EXPECT_EQ(Row(24) + Row(25), "Please enter filename (or just RETURN for " + start + "):");
    auto startBytes = FileBytes(start);
    auto otherBytes = FileBytes(other);
    ASSERT_EQ(startBytes.size(), DriverRecordSize);
    ASSERT_EQ(otherBytes.size(), DriverRecordSize);
    // The description starts with its length byte, so the text begins at offset 1: the five
    // letters of "first" are bytes 1 to 5.
    EXPECT_EQ(std::string(startBytes.begin() + 1, startBytes.begin() + 6), "first");
    EXPECT_EQ(std::string(otherBytes.begin() + 1, otherBytes.begin() + 7), "second");
    // A name typed at the prompt serves for that one save: SaveDialog leaves DriverFileName alone,
    // so the next bare Return goes to the start-up name.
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
    // The extra x makes a name that no file here has, so the start-up dialog must print it in the
    // new-file notice.
    Type(fresh, "x\r");
    RunEditor(missing);
    EXPECT_EQ(RowText(fresh.Shown, 3), "café ø.prnx is a new file: /SAVE with Enter creates it.");
    EXPECT_EQ(RowText(fresh.Shown, 1), Title);
}

TEST_F(EditorTest, InASingleByteLocaleANameIsItsBytes) {
    con.Utf8 = false;
    Type(con, "n/SAVE\rcaf");
    // The character goes in by its number, 0xE9, and with Utf8 off the file name must hold that
    // single byte, not the pair C3 A9.
    con.Script.push_back(KeyTyped(0xE9));
    Run("\r");
    EXPECT_EQ(FileBytes(Path("caf\xe9")).size(), DriverRecordSize);
}

// Bytes that are no UTF-8 would otherwise be dropped from the name, and a
// file of another name loaded or written.
TEST_F(EditorTest, ANameWithBrokenUtf8IsRefused) {
    const std::string refused = std::string(": ") + std::strerror(EILSEQ) + " (error " + std::to_string(EILSEQ) + ").";
    // This is the name that would be left if the broken key were simply dropped, so a decoder that
    // did so would load this file without a word.
    WriteRecord(Path("bad.prn"), DriverRecord{});
    Type(con, "ybad");
    con.Script.push_back(KeyBroken);
    Type(con, ".prn\r");
    Run("");
    // The broken key is shown as U+FFFD, so the user sees where the name went wrong.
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
    // Counting the folder catches a file written under any name at all. Neither run edits the
    // record, so no emergency copy adds to the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1) << "bad.prn alone";
}

TEST_F(EditorTest, TheNameLimitCountsBytes) {
    std::string fits, tooLong;
    // Both names are 40 characters long, so only a count of bytes tells them apart: 39 times two
    // and one more is 79, 40 times two is 80.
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
    // The message takes 15 + 40 + 32 = 87 cells, so its last seven run on to row 21.
    EXPECT_EQ(Row(20) + Row(21), "Could not save " + tooLong + ": File name too long (error 36).");
}

TEST_F(EditorTest, ACleanRecordSavesAsZeros) {
    // Nothing is edited first: SaveDialog writes the record whether or not it has changes.
    Run("n/SAVE\r" + Path("zero.drv") + "\r");
    EXPECT_EQ(FileBytes(Path("zero.drv")), std::vector<std::uint8_t>(DriverRecordSize, 0));
}

TEST_F(EditorTest, AFailedSaveIsToldAndTheRunGoesOn) {
    int master = -1, slave = -1;
    // A real terminal is needed to get the refusal. The slave's name is what the save is given,
    // and both ends stay open until the cases are done.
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
        // Only the first 80 characters fit on row 20; a long folder name pushes the rest on to the
        // next row.
        EXPECT_EQ(RowText(run.con.Shown, 20), ("Could not save " + c.name + ": " + c.reason).substr(0, 80));
        EXPECT_EQ(RowText(run.con.Shown, 24), "Press any key to continue:");
        // The run went on (to the end of the keys) with the record unchanged.
        EXPECT_EQ(run.outcome.Status, EIO);
        // Stored is set only after a save that succeeded, so the edit still counts as unsaved and
        // the end of the run can keep it.
        EXPECT_TRUE(HasUnsavedChanges(run.ed));
        EXPECT_EQ(std::string(run.ed.Driver.Description.Content, run.ed.Driver.Description.Content + 4), "kept");
    }
    close(master);
    close(slave);
}

// ---- A file changed meanwhile ----

DriverRecord Described(const std::string& text) {
    // The braces zero whatever is not assigned, so two records with the same text have the same
    // bytes, which the cases of identical content rely on.
    DriverRecord r{};
    Assign(r.Description, text);
    return r;
}

// What the description in a saved file says.
std::string DescriptionIn(const std::string& name) {
    auto bytes = FileBytes(name);
    // A short file is reported by its size instead of being read past its end; an empty or absent
    // one must not reach bytes[0].
    if (bytes.size() < DriverRecordSize) return "(" + std::to_string(bytes.size()) + " bytes)";
    return std::string(bytes.begin() + 1, bytes.begin() + 1 + bytes[0]);
}

const std::string Changed = "shared.drv has changed since it was loaded or last saved.";

// Rows 20 to 23 as one line, as a long message wraps there.
std::string PromptRows(const Screen& screen) {
    std::string rows;
    for (int row = 20; row <= 23; ++row) {
        // RowText drops trailing spaces, so a space that falls in column 80 has to be put back.
        // The "can no longer be reached" message for sub/shared.drv has one there, after "last".
        // The padding counts bytes, so this suits ASCII rows only.
        std::string text = RowText(screen, row);
        rows += row < 23 ? text + std::string(80 - text.size(), ' ') : text;
    }
    // On four blank rows the search gives npos, and adding one wraps it to 0, so the result is
    // empty.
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
        {"reached through a hard link never used", false,
         [] {
             WriteRecord("shared.drv", Described("theirs"));
             fs::create_hard_link("shared.drv", "hard.drv");
         },
         "hard.drv", changed},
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
        // Even to the very file: another file could have taken its inode.
        {"moved, with a link left to it", false,
         [] {
             fs::rename("shared.drv", "moved.drv");
             fs::create_symlink("moved.drv", "shared.drv");
         },
         "", " now leads to another file than when it was loaded or last saved."},
        {"swapped for a link to no file yet", false,
         [] {
             fs::remove("shared.drv");
             fs::create_symlink("sub/new.drv", "shared.drv");
         },
         "", " now leads to another file than when it was loaded or last saved."},
        {"its folder swapped for a link to one without the file", false,
         [] {
             fs::rename("sub", "gone");
             fs::create_directory("empty");
             fs::create_symlink("empty", "sub");
         },
         "", " now leads to another file than when it was loaded or last saved.", "sub/shared.drv"},
        {"removed", false, [] { fs::remove("shared.drv"); }, "", nullptr},
        {"another name, never read or written", false, [] { WriteRecord("other.drv", Described("theirs")); },
         "other.drv", nullptr},
    };
    // Named from the folder, and by absolute names that lead where they say
    // unless a link was put in their way.
    for (const std::string& from : {std::string(), fs::canonical(dir).string() + "/"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(from + c.name);
            for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
            fs::create_directory("sub");
            WriteRecord(c.file, Described("orig"));
            const std::string file = from + c.file, saveAs = c.saveAs.empty() ? "" : from + c.saveAs;
            SteppedRun run;
            if (c.savedFirst) {
                run.Begin("n");
                run.Pause("/SAVE\r" + file + "\r");
            } else {
                run.Begin("y" + file + "\r");
            }
            c.other();
            const std::string target = saveAs.empty() ? file : saveAs;
            std::error_code ec;
            const auto before = fs::exists(target, ec) ? FileBytes(target) : std::vector<std::uint8_t>{};
            // The keys run out at the question, which leaves the file as it is.
            run.Finish("<DESC>\rmine\ry/SAVE\r" + saveAs + "\r");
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
}
// A file removed from under its name by another writer may live on under
// another (a hard link): saved under the old name, the run still knows it,
// and asks before a save through the other name overwrites a later change.
TEST_F(EditorTest, AFileRemovedFromUnderItsNameIsStillKnownByItsOtherNames) {
    WriteRecord("shared.drv", Described("orig"));
    fs::create_hard_link("shared.drv", "hard.drv");
    SteppedRun run;
    run.Begin("yshared.drv\r");
    fs::remove("shared.drv");
    run.Pause("<DESC>\rmine\ry/SAVE\r\r");
    ASSERT_EQ(DescriptionIn("shared.drv"), "mine");
    WriteRecord("hard.drv", Described("theirs"));
    // The keys run out at the question, which leaves the file as it is.
    run.Finish("/SAVE\rhard.drv\r");
    EXPECT_EQ(PromptRows(run.con.Shown), "hard.drv has changed since it was loaded or last saved.");
    EXPECT_EQ(run.Row(24), "Overwrite it (Y/N)?");
    EXPECT_EQ(DescriptionIn("hard.drv"), "theirs");
}
// A save through one hard link is what the file's other names hold too.
TEST_F(EditorTest, ASaveThroughAHardLinkIsWhatTheOtherNameHolds) {
    WriteRecord("shared.drv", Described("orig"));
    SteppedRun run;
    run.Begin("yshared.drv\r");
    fs::create_hard_link("shared.drv", "hard.drv");
    run.Finish("<DESC>\rmine\ry/SAVE\rhard.drv\r<DESC>\rmore\ry/SAVE\r\r");
    EXPECT_EQ(run.Row(23), CommandPrompt);
    EXPECT_EQ(DescriptionIn("shared.drv"), "more");
    EXPECT_EQ(DescriptionIn("hard.drv"), "more");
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
    // c, a, f, é and the space fill columns 1 to 5, so ø is in 6; at one cell a byte, é would take
    // two and ø would start in 7.
    EXPECT_EQ(CellAt(run.con.Shown, 6, 20).Typed, U'ø');
}

TEST_F(EditorTest, TheOverwriteQuestionComesAgainUnderItsMessage) {
    SteppedRun run;
    LoadThenRewritten(run);
    // The second Return accepts the start-up name; x, Return, 5 and space are all no answer, and
    // each must leave the question standing.
    run.Finish("/SAVE\r\rx\r5 ");
    EXPECT_EQ(run.Row(20), Changed);
    for (int row = 21; row <= 23; ++row) EXPECT_EQ(run.Row(row), "") << row;
    EXPECT_EQ(run.Row(24), "Overwrite it (Y/N)?");
    // The question is 19 characters long, so the cursor waits in column 20.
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
        // After a no, nothing is remembered about the file, so the second save asks again and the
        // keys run out there. After a yes, the file just written is the known one and the second
        // save passes.
        run.Finish("<DESC>\rmine\ry/SAVE\r\r" + c.answer + "/SAVE\r\r");
        EXPECT_EQ(DescriptionIn("shared.drv"), c.after);
        EXPECT_EQ(run.Row(c.askedAgain ? 24 : 23), c.askedAgain ? "Overwrite it (Y/N)?" : CommandPrompt);
        EXPECT_EQ(HasUnsavedChanges(run.ed), c.askedAgain);
        // A run that ended on a no has kept its edit here. Left in place, it would push the next
        // such copy to shared.drv.save.1; after a yes there is nothing to remove, which is no
        // error.
        fs::remove("shared.drv.save");
    }
}

}  // namespace
