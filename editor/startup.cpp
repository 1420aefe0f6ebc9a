#include <cerrno>
#include <string>

#include "driver/driver_file.h"
#include "editor/editor.h"
#include "editor/prompt_area.h"

namespace {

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
    WriteNamed(con, "Could not load " + ed.DriverFileName + ": " + Reason(result) + " (error " +
                        std::to_string(result.Number) + ").");
    int next = con.Model.Column == 1 ? con.Model.Row : con.Model.Row + 1;
    MoveTo(con, 1, next);
    ClearToLineEnd(con);
    WriteText(con, PressAnyKey);
    ReadKey(con);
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

    SetBright(con);
    WriteText(con, "Quorvellan Printer Configuration Program                  Version 2.10");
    NewLine(con);
    SetDim(con);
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
            FileResult result = LoadDriver(ed.Driver, ed.DriverFileName);
            if (result.Succeeded())
                ed.Stored = ed.Driver;
            else
                ReportFailedLoad(ed, result);
        }
    }
    ed.DisplayStart = 0;
}
