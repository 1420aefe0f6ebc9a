// How a run ends without a confirmed quit, through the scripted keyboard:
// its status and message, and the unsaved work kept.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/scripted_run.h"

namespace {

namespace fs = std::filesystem;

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

}  // namespace
