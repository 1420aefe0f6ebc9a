#include <new>
#include <string>
#include <string_view>

#include "driver/driver_file.h"
#include "editor/display.h"
#include "editor/edit_dialogs.h"
#include "editor/editor.h"
#include "editor/prompt_area.h"
#include "editor/run_end.h"

namespace {

void SaveDialog(Editor& ed) {
    Console& con = ed.Con;
    ClearPromptArea(con);
    MoveTo(con, 1, 24);
    SayNamed(ed, "Please enter filename (or just RETURN for " + ed.DriverFileName + "):");
    std::string answer = AskName(ed);
    const std::string& name = answer.empty() ? ed.DriverFileName : answer;
    if (name.empty()) {
        ShowMessage(ed, "No file name: the driver was not saved.");
        return;
    }
    FileResult result = SaveDriver(ed.Driver, name);
    if (result.Succeeded()) {
        ed.Stored = ed.Driver;
        return;
    }
    // A failed save keeps the run going: ending it would lose every edit.
    ShowMessage(ed, "Could not save " + name + ": " + Reason(result) + " (error " + std::to_string(result.Number) +
                        ").");
}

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
    do {
        ShowDriver(con, ed.Driver, ed.DisplayStart);
        ClearPromptArea(con);
        MoveTo(con, 1, 24);
        Say(ed, "<INIT>, <FINI>, <DESC>, /DISP, /SAVE, and /QUIT are also valid.");
        MoveTo(con, 1, 23);
        Say(ed, "Please enter code to change (Normal Character or <###> form):");
        ed.CommandLine = AskBright(ed, 200);
        CarryOut(ed);
    } while (!ed.QuitRequested);
}

RunOutcome RunEditor(Editor& ed) {
    try {
        StartUp(ed);
        CommandLoop(ed);
    } catch (const RunEnd& end) {
        return end.Outcome;
    } catch (const std::bad_alloc&) {
        return EndOutOfMemory(ed);
    }
    return {};
}
