// The command loop: the screen drawn, a command or a code asked for and
// carried out, until quitting is confirmed; and the run around it.
#ifdef PRCONFIG_FAULT_COMMAND
#include <sys/mman.h>
#endif

#include <new>
#include <string>
#include <string_view>

#include "editor/dialog_steps.h"
#include "editor/display.h"
#include "editor/edit_dialogs.h"
#include "editor/editor.h"
#include "editor/prompt_area.h"
#include "editor/run_end.h"
#include "editor/save_dialog.h"

namespace {

#ifdef PRCONFIG_FAULT_COMMAND
// Only in a build made for testing: a real fault, a write to memory that may
// not be touched, to see a crash end the run.
void FaultDialog(Editor&) {
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page != MAP_FAILED) *static_cast<volatile char*>(page) = 1;
}
#endif

void QuitDialog(Editor& ed) {
    if (AskYesNo(ed, 24, "Are you sure you wish to quit (Y/N)?", AskVariant::Quit)) ed.QuitRequested = true;
}

struct Command {
    std::string_view Upper;
    std::string_view Lower;
    void (*Run)(Editor&);
};

// Only these two spellings are commands: anything else, <Init> or " /SAVE"
// included, names a code to change.
constexpr Command Commands[] = {
    {"<INIT>", "<init>", InitDialog},         {"<FINI>", "<fini>", FiniDialog}, {"<DESC>", "<desc>", DescriptionDialog},
    {"/DISP", "/disp", DisplayStartDialog}, {"/SAVE", "/save", SaveDialog},   {"/QUIT", "/quit", QuitDialog},
#ifdef PRCONFIG_FAULT_COMMAND
    {"/FAULT", "/fault", FaultDialog},
#endif
};

void CarryOut(Editor& ed) {
    for (const Command& command : Commands) {
        if (ed.CommandLine == command.Upper || ed.CommandLine == command.Lower) {
            command.Run(ed);
            return;
        }
    }
    CodeEntryDialog(ed);
}

}  // namespace

void CommandLoop(Editor& ed) {
    Console& con = ed.Con;
    long drawn = con.Model.Scrolls;
    do {
        // A line that ran onto row 25 since the display was last drawn, the
        // display's own entries included when they ran past the window,
        // moved the title and every row up: the screen is drawn whole again.
        if (con.Model.Scrolls != drawn) {
            ClearScreen(con);
            ShowTitle(con);
        }
        drawn = con.Model.Scrolls;
        ShowDriver(con, ed.Driver, ed.DisplayStart);
        ClearPromptArea(con);
        MoveTo(con, 1, 24);
        Say(ed, "<INIT>, <FINI>, <DESC>, /DISP, /SAVE, and /QUIT are also valid.");
        MoveTo(con, 1, 23);
        Say(ed, "Please enter code to change (Normal Character or <###> form):");
        ed.CommandLine = AskBright(ed, LineCapacity);
        CarryOut(ed);
    } while (!ed.QuitRequested);
}

RunOutcome RunEditor(Editor& ed) {
    try {
        StartUp(ed);
        PrepareRescue(ed);
        CommandLoop(ed);
    } catch (const RunEnd& end) {
        return end.Outcome;
    } catch (const std::bad_alloc&) {
        return EndOutOfMemory(ed);
    }
    return {};
}
