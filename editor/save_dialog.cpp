#include "editor/save_dialog.h"

#include <cerrno>
#include <string>

#include "driver/driver_file.h"
#include "editor/dialog_steps.h"
#include "editor/editor.h"
#include "editor/known_files.h"
#include "editor/prompt_area.h"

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

// Where a name leads, whichever file is there: a file changed or put in
// the place while the question waited is what the yes was about, and a file
// system may give a new file the inode number of one just removed.
bool SamePlace(const FilePlace& a, const FilePlace& b) {
    return a.Path == b.Path && a.ToBe == b.ToBe && a.Error == b.Error;
}

// Another writer's work is overwritten only when the user says so. A yes
// holds for the place it was about: the question may wait while a link is
// changed, and where the name then leads elsewhere it is checked again.
bool MayOverwrite(Editor& ed, const std::string& name, FilePlace& reached) {
    reached = FileReached(name);
    for (FileCheck check = CheckMeanwhile(ed, name, reached); check.What != Meanwhile::Nothing;
         check = CheckMeanwhile(ed, name, reached)) {
        ClearPromptArea(ed.Con);
        MoveTo(ed.Con, 1, 20);
        SayNamed(ed, MeanwhileLine(name, check));
        if (!AskYesNo(ed, 24, "Overwrite it (Y/N)?", AskVariant::Confirm)) return false;
        Present(ed.Con);
        FilePlace asked = std::move(reached);
        reached = FileReached(name);
        if (SamePlace(reached, asked)) return true;
    }
    return true;
}

// A failed save keeps the run going: ending it would lose every edit.
void SayNotSaved(Editor& ed, const std::string& name, const FileResult& result) {
    ShowMessage(ed, "Could not save " + name + ": " + Reason(result) + " (error " + std::to_string(result.Number) +
                        ").");
}

}  // namespace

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
    // A pipe or a slow device may hold the save up: the name typed for it
    // stays in view meanwhile. It is shown before the check, so that nothing
    // but a question waits between the check and the save.
    Present(con);
    FilePlace reached;
    if (!MayOverwrite(ed, name, reached)) return;
    SavedFile saved;
    FileResult result = SaveDriver(ed.Driver, name, &saved);
    // A device or pipe took the bytes and holds none: the work is not kept.
    if (result.Succeeded() && saved.Holds) {
        ed.Stored = ed.Driver;
        RememberSaved(ed, name, reached, saved);
    }
    // A signal that cut the save short ends the run now, the work kept.
    Check(ed);
    if (result.Succeeded()) return;
    SayNotSaved(ed, name, result);
}
