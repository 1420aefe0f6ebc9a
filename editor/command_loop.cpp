#ifdef PRCONFIG_FAULT_COMMAND
#include <sys/mman.h>
#endif

#include <cerrno>
#include <new>
#include <string>
#include <string_view>

#include "driver/driver_file.h"
#include "editor/dialog_steps.h"
#include "editor/display.h"
#include "editor/edit_dialogs.h"
#include "editor/editor.h"
#include "editor/known_files.h"
#include "editor/prompt_area.h"
#include "editor/run_end.h"

namespace {

std::string MeanwhileLine(const std::string& name, const FileCheck& check) {
    const std::string since = " since it was loaded or last saved.";
    const std::string compare = " to compare with what was loaded or last saved: ";
    switch (check.What) {
        case Meanwhile::Nothing: break;
        case Meanwhile::Changed: return name + " has changed" + since;
        case Meanwhile::Elsewhere: return name + " now leads to another file than when it was loaded or last saved.";
        case Meanwhile::Replaced: return name + " has been replaced by another file" + since;
        case Meanwhile::Unreachable: return name + " can no longer be reached" + compare + Reason({check.Error}) + ".";
        case Meanwhile::Unreadable: return name + " can no longer be read" + compare + Reason({check.Error}) + ".";
    }
    return {};
}

// Another writer's work is overwritten only when the user says so.
bool MayOverwrite(Editor& ed, const std::string& name) {
    FileCheck check = CheckMeanwhile(ed, name);
    if (check.What == Meanwhile::Nothing) return true;
    ClearPromptArea(ed.Con);
    MoveTo(ed.Con, 1, 20);
    SayNamed(ed, MeanwhileLine(name, check));
    return AskYesNo(ed, 24, "Overwrite it (Y/N)?", AskVariant::Confirm);
}

// A failed save keeps the run going: ending it would lose every edit.
void SayNotSaved(Editor& ed, const std::string& name, const FileResult& result) {
    ShowMessage(ed, "Could not save " + name + ": " + Reason(result) + " (error " + std::to_string(result.Number) +
                        ").");
}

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
    if (NameIsBroken(con, name)) {
        SayNotSaved(ed, name, {EILSEQ});
        return;
    }
    if (!MayOverwrite(ed, name)) return;
    // A pipe or a slow device may hold the save up: the name typed for it
    // stays in view meanwhile.
    Present(con);
    FileContent saved;
    FileResult result = SaveDriver(ed.Driver, name, &saved);
    if (result.Succeeded()) {
        // A device or pipe took the bytes and holds none: the work is not kept.
        if (saved.Regular) ed.Stored = ed.Driver;
        Remember(ed, name, saved);
    }
    // A signal that cut the save short ends the run now, the work kept.
    Check(ed);
    if (result.Succeeded()) return;
    SayNotSaved(ed, name, result);
}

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
        // A line that ran onto row 25 since the display was drawn moved the
        // title and every row up: the screen is drawn whole again.
        if (con.Model.Scrolls != drawn) {
            ClearScreen(con);
            ShowTitle(con);
        }
        ShowDriver(con, ed.Driver, ed.DisplayStart);
        drawn = con.Model.Scrolls;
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
