// One fixed session run by the real program in a pseudo-terminal under
// many terminal descriptions, its output read back through a terminal
// emulator: after every key group each cell's character and intensity and
// the cursor must be what the screen model holds at that point.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "bench/child.h"
#include "console/cp437.h"
#include "console/terminal_output.h"
#include "testing/scripted_run.h"

namespace fs = std::filesystem;

namespace {

// Start-up, every dialog, /DISP forward and back, a refused line, a
// command line long enough to scroll the screen, a save, a quit.
std::vector<std::string> SessionKeys() {
    // Each string is one step: the test sends it and then compares the screen, so a group has to
    // end where the program waits for a key. The first three answer the start-up question, name a
    // file the empty folder does not hold, and dismiss the message about it.
    std::vector<std::string> keys = {"y", "new.drv\r", " "};
    const char* const codes[] = {"A", "<27>", "z", "<200>", "C", "7", "<1>", "m", "<255>"};
    int n = 0;
    for (const char* code : codes) {
        keys.push_back(std::string(code) + "\r");
        keys.push_back("<27>(s" + std::to_string(n) + "H<27>&l1O\r");
        keys.push_back("y");
        // n goes up only here, so both strings of one code carry the same number: "A" gets
        // <27>(s0H<27>&l1O and <13><10>0, "<27>" gets the same with 1.
        keys.push_back("<13><10>" + std::to_string(n++) + "\r");
        keys.push_back("y");
    }
    for (const char* keyword : {"<INIT>", "<FINI>"}) {
        keys.push_back(std::string(keyword) + "\r");
        keys.push_back("<27>E<27>(10U\r");
        keys.push_back("y");
    }
    // Answered no first, then yes.
    keys.insert(keys.end(), {"<DESC>\r", "First try\r", "n", "<DESC>\r", "Test printer\r", "y"});
    keys.insert(keys.end(), {"AB\r", " "});
    keys.insert(keys.end(), {"/DISP\r", "<200>\r", "/DISP\r", "<0>\r", "/disp\r", "C\r"});
    keys.insert(keys.end(), {std::string(110, 'x') + "\r", " "});
    // A line typed key by key, with a rub-out.
    for (std::string key : {"B", "\r", "<", "2", "7", "\x7f", "8", ">", "\r", "y", "\r", "y"}) keys.push_back(key);
    // Enter alone saves under the name given at start-up. The first quit is refused so that the
    // session goes on; the second must stay the last group, as the test asserts that the final
    // screen has Ended set.
    keys.insert(keys.end(), {"/SAVE\r", "\r", "/QUIT\r", "n", "/QUIT\r", "y"});
    return keys;
}

struct Shown {
    Screen Model;
    bool Ended = false;
};

// The model after each prefix of the key groups, from the editor run on the
// scripted keyboard: what a terminal shows when the program waits there.
std::vector<Shown> ModelScreens(const std::vector<std::string>& groups) {
    std::vector<Shown> screens;
    fs::path home = fs::current_path();
    std::string keys;
    // Each round replays the session from its start with one more group: no keys, then "y", then
    // "y" and "new.drv\r". The result holds one screen more than there are groups, and screens[n]
    // belongs to the moment after group n.
    for (std::size_t n = 0; n <= groups.size(); ++n) {
        if (n > 0) keys += groups[n - 1];
        // A new folder for each replay, because the keys name a relative file and later prefixes
        // save it: in a shared folder the next replay would find new.drv and load it. The array is
        // set anew each time since mkdtemp overwrites the X's it needs.
        char templ[] = "/tmp/prconfig-model-XXXXXX";
        if (mkdtemp(templ) == nullptr) std::abort();
        fs::current_path(templ);
        {
            // The inner block ends the Session before its folder is left and removed.
            Session run(keys);
            bool ended = run.ed.QuitRequested;
            screens.push_back({ended ? run.con.Model : run.con.Shown, ended});
        }
        fs::current_path(home);
        fs::remove_all(templ);
    }
    return screens;
}

const std::vector<Shown>& Expected() {
    // Built at the first call and then shared by the cases run in this process, since replaying
    // every prefix is the costly part.
    static const std::vector<Shown> screens = ModelScreens(SessionKeys());
    return screens;
}

// Which attribute of the emulator's cell stands for bright.
enum class ReadAs { Bold, Reverse };

struct Case {
    const char* Term;
    ReadAs Bright;
};
// GoogleTest finds this by its name and argument types, and prints the terminal's name for a
// parameter instead of its raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.Term; }

// xterm-256color without bold (and without sgr, which would give it):
// bright text shows in standout.
// A folder with the description built in it; empty where it could not be.
std::string MakeNoBoldFolder() {
    char templ[] = "/tmp/prconfig-terminfo-XXXXXX";
    if (mkdtemp(templ) == nullptr) return std::string();
    std::string dir = templ;
    std::string source = dir + "/nobold.src";
    std::string make = "infocmp -1 -x xterm-256color | sed -e '1,/^[^#]/s/^[^#][^|,]*[|,].*/prconfig-nobold|xterm-256color without bold,/'"
                       " -e '/^[[:space:]]*bold=/d' -e '/^[[:space:]]*sgr=/d' > " + source +
                       " && tic -x -o " + dir + " " + source;
    if (std::system(make.c_str()) != 0) {
        fs::remove_all(dir);
        return std::string();
    }
    return dir;
}

struct TerminalsTest : testing::TestWithParam<Case> {};

std::string Describe(const Snapshot& got, const Screen& want) {
    std::string text = "emulator | model\n";
    // The emulator's rows count from 0 and the model's RowText from 1, hence r beside r + 1.
    for (int r = 0; r < Rows; ++r)
        text += std::to_string(r + 1) + "|" + RowText(got, r) + "\n  |" + RowText(want, r + 1) + "\n";
    return text;
}

// Every mismatch of one screen, or empty.
std::string Compare(const Snapshot& got, const Screen& want, int cursorRow, int cursorColumn) {
    std::string faults;
    // Once the text has reached 2000 characters no further row is begun, but the cursor is still
    // compared. The cursor arguments count from 0, as the emulator does.
    for (int r = 0; r < Rows && faults.size() < 2000; ++r) {
        for (int c = 0; c < Columns; ++c) {
            const Cell& cell = want.Cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
            ShownCell w = cell.Typed != 0 ? TypedGlyphFor(cell.Typed, cell.Bright, true) : GlyphFor(cell.Byte, cell.Bright, true);
            const ScreenCell& g = got.Cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
            // A cell without a character holds 0 and looks like a space, so the two count as
            // equal.
            char32_t glyph = g.Glyph[0] == 0 ? U' ' : g.Glyph[0];
            if (glyph != w.Glyph || g.Bright != w.Bright)
                faults += "row " + std::to_string(r + 1) + " column " + std::to_string(c + 1) + ": shows U+" +
                          std::to_string(glyph) + (g.Bright ? " bright" : " dim") + ", model U+" +
                          std::to_string(w.Glyph) + (w.Bright ? " bright" : " dim") + "\n";
        }
    }
    if (got.Row != cursorRow || got.Column != cursorColumn)
        faults += "cursor at row " + std::to_string(got.Row + 1) + " column " + std::to_string(got.Column + 1) +
                  ", model row " + std::to_string(cursorRow + 1) + " column " + std::to_string(cursorColumn + 1) + "\n";
    return faults;
}

Snapshot Read(const Child& c, ReadAs bright) {
    Snapshot s = Snap(c);
    // Only the brightness is taken anew, from the reverse attribute; characters and cursor stay as
    // Snap gave them.
    if (bright == ReadAs::Reverse) {
        for (int r = 0; r < Rows; ++r) {
            for (int col = 0; col < Columns; ++col) {
                VTermScreenCell cell{};
                vterm_screen_get_cell(c.Screen, VTermPos{r, col}, &cell);
                s.Cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(col)].Bright = cell.attrs.reverse;
            }
        }
    }
    return s;
}

TEST_P(TerminalsTest, EveryStepShowsTheModel) {
    const Case& tc = GetParam();
    // The folders go on every way out of the test, a failed step included.
    struct RemoveOnReturn {
        std::string Folder;
        ~RemoveOnReturn() {
            if (!Folder.empty()) fs::remove_all(Folder);
        }
    } terminfo, session;
    if (std::string(tc.Term) == "prconfig-nobold") {
        terminfo.Folder = MakeNoBoldFolder();
        ASSERT_FALSE(terminfo.Folder.empty()) << "infocmp and tic could not build the description";
        setenv("TERMINFO", terminfo.Folder.c_str(), 1);
    }
    const std::vector<std::string> groups = SessionKeys();
    const std::vector<Shown>& want = Expected();
    char templ[] = "/tmp/prconfig-terminals-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    session.Folder = templ;
    const char* binary = std::getenv("PRCONFIG_BINARY");
    ASSERT_NE(binary, nullptr);
    Child c = Launch(binary, session.Folder, false, tc.Term);
    // A failed step returns at once: a program that hangs must not outlive it.
    struct EndOnReturn {
        Child& C;
        ~EndOnReturn() {
            if (C.Exited) return;
            kill(C.Pid, SIGKILL);
            waitpid(C.Pid, nullptr, 0);
        }
    } end{c};
    ASSERT_TRUE(want.back().Ended) << "the session must end with a quit";
    for (std::size_t step = 0; step < want.size(); ++step) {
        if (step > 0) Send(c, groups[step - 1]);
        const Screen& model = want[step].Model;
        if (want[step].Ended) {
            Reap(c);
            ASSERT_TRUE(WIFEXITED(c.Status) && WEXITSTATUS(c.Status) == 0) << "status " << c.Status;
            // The last screen stays, the cursor below it.
            std::string faults = Compare(Read(c, tc.Bright), model, Rows - 1, 0);
            EXPECT_EQ(faults, "") << "after the quit\n" << Describe(Snap(c), model);
            break;
        }
        Expect settled;
        settled.Any = true;
        Settle(c, settled, tc.Term);
        std::string faults = Compare(Read(c, tc.Bright), model, model.Row - 1, std::min(model.Column, Columns) - 1);
        ASSERT_EQ(faults, "") << "after key group " << step << " (" << (step ? groups[step - 1] : "start") << ")\n"
                              << Describe(Snap(c), model);
    }
    Forget(c);
    if (!terminfo.Folder.empty()) unsetenv("TERMINFO");
}

INSTANTIATE_TEST_SUITE_P(Descriptions, TerminalsTest,
                         testing::Values(Case{"xterm-256color", ReadAs::Bold}, Case{"xterm", ReadAs::Bold},
                                         Case{"vt100", ReadAs::Bold}, Case{"vt220", ReadAs::Bold},
                                         Case{"linux", ReadAs::Bold}, Case{"ansi", ReadAs::Bold},
                                         Case{"screen", ReadAs::Bold}, Case{"screen-256color", ReadAs::Bold},
                                         Case{"tmux-256color", ReadAs::Bold}, Case{"putty", ReadAs::Bold},
                                         Case{"rxvt-unicode-256color", ReadAs::Bold},
                                         Case{"prconfig-nobold", ReadAs::Reverse}),
                         [](const testing::TestParamInfo<Case>& param) {
                             // GoogleTest takes only letters, digits and underscores in a test
                             // name: "xterm-256color" becomes "xterm_256color".
                             std::string name = param.param.Term;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

}  // namespace
