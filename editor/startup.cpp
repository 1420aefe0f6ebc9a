// Start-up: the title, the question, and the driver file named loaded, or
// a new driver begun.
#include <cerrno>
#include <filesystem>
#include <string>

#include "driver/driver_file.h"
#include "editor/dialog_steps.h"
#include "editor/display.h"
#include "editor/editor.h"
#include "editor/known_files.h"
#include "editor/prompt_area.h"

namespace {

// Only there can a save create a file of that name.
bool FolderExists(const std::string& name) {
    std::filesystem::path folder = std::filesystem::path(name).parent_path();
    std::error_code ec;
    return std::filesystem::is_directory(folder.empty() ? "." : folder, ec);
}

// A failed load is told at once, and the run goes on with a cleared record,
// never a half-read one.
void ReportFailedLoad(Editor& ed, const FileResult& result) {
    Console& con = ed.Con;
    ClearDriver(ed.Driver);
    MoveTo(con, 1, 3);
    ClearToLineEnd(con);
    // Only a name that is not there yet stays, for a save to create it;
    // any other must not be overwritten by a save with Enter alone.
    bool missing = result.Number == ErrorCannotOpen && result.SystemError == ENOENT;
    // A name not there yet is how a user starts a new driver, not a failure.
    if (missing && FolderExists(ed.DriverFileName))
        WriteNamed(con, ed.DriverFileName + " is a new file: /SAVE with Enter creates it.");
    else
        WriteNamed(con, "Could not load " + ed.DriverFileName + ": " + Reason(result) + " (error " +
                            std::to_string(result.Number) + ").");
    int next = con.Model.Column == 1 ? con.Model.Row : con.Model.Row + 1;
    MoveTo(con, 1, next);
    ClearToLineEnd(con);
    WriteText(con, PressAnyKey);
    AwaitKey(ed);
    for (int row = 3; row <= next; ++row) {
        MoveTo(con, 1, row);
        ClearToLineEnd(con);
    }
    if (!missing) ed.DriverFileName.clear();
}

}  // namespace

void StartUp(Editor& ed) {
    Console& con = ed.Con;
    ClearScreen(con);
    SetDim(con);
    ed.QuitRequested = false;
    ed.DriverFileName.clear();

    ShowTitle(con);
    NewLine(con);
    NewLine(con);

    ClearDriver(ed.Driver);
    ed.Stored = ed.Driver;

    bool existing = AskYesNo(ed, 3, "Do you wish to use an existing driver(Y/N)?", AskVariant::StartUp);
    MoveTo(con, 1, 3);
    ClearToLineEnd(con);
    if (existing) {
        MoveTo(con, 1, 3);
        ClearToLineEnd(con);
        WriteText(con, "Please enter the name of the driver file:");
        SetBright(con);
        ed.DriverFileName = ReadName(con);
        SetDim(con);
        MoveTo(con, 1, 3);
        ClearToLineEnd(con);
        if (!ed.DriverFileName.empty()) {
            FileContent loaded;
            FileResult result = NameIsBroken(con, ed.DriverFileName) ? FileResult{EILSEQ}
                                                                     : LoadDriver(ed.Driver, ed.DriverFileName, &loaded);
            if (result.Succeeded()) {
                ed.Stored = ed.Driver;
                Remember(ed, ed.DriverFileName, loaded);
            } else {
                ReportFailedLoad(ed, result);
            }
        }
    }
    ed.DisplayStart = 0;
}
