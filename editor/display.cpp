/*
 * Draws the driver record on the console: the title, the description, the init and fini sequences,
 * and a window of defined code entries closed by a separator. ShowDriver sets the cursor for each
 * part; the smaller sequence and entry routines write from wherever the cursor stands, so a caller
 * places it first. DisplayStartDialog moves the start of the window, which shows at the next
 * ShowDriver call.
 */
#include "editor/display.h"

#include <string>
#include <string_view>

#include "driver/code_notation.h"
#include "editor/dialog_steps.h"
#include "editor/editor.h"
#include "editor/prompt_area.h"
#include "editor/version.h"

namespace {

constexpr int FirstEntryRow = 6;
// Rows 6 to 17 hold six entries of two rows each, which leaves row 18 for the separator of a full
// window.
constexpr int LastEntryRow = 17;
constexpr int LastDisplayRow = 18;

void ShowLabelled(Console& con, std::string_view label, const ByteSeq& seq) {
    WriteText(con, label);
    ShowCodes(con, Value(seq));
    ClearToLineEnd(con);
    NewLine(con);
}

}  // namespace

void ShowInit(Console& con, const DriverRecord& record) { ShowLabelled(con, "<INIT>:", record.Init.BeginSeq); }

void ShowFini(Console& con, const DriverRecord& record) { ShowLabelled(con, "<FINI>:", record.Fini.BeginSeq); }

void ShowEntry(Console& con, const CodeEntry& entry, std::uint8_t c) {
    ShowCode(con, c);
    ShowLabelled(con, "[beg]:", entry.BeginSeq);
    ShowCode(con, c);
    ShowLabelled(con, "[end]:", entry.EndSeq);
}

void ShowTitle(Console& con) {
    MoveTo(con, 1, 1);
    SetBright(con);
    WriteText(con, std::string("Quorvellan Printer Configuration Program                  Version ") + ProgramVersion);
    SetDim(con);
}

void ShowDriver(Console& con, const DriverRecord& record, std::uint16_t start) {
    MoveTo(con, 1, 2);
    ClearToLineEnd(con);
    SetBright(con);
    WriteText(con, "Description :");
    auto description = Value(record.Description);
    WriteText(con, std::string_view(reinterpret_cast<const char*>(description.data()), description.size()));
    NewLine(con);
    SetDim(con);

    MoveTo(con, 1, 4);
    ClearToLineEnd(con);
    ShowInit(con, record);
    MoveTo(con, 1, 5);
    ClearToLineEnd(con);
    ShowFini(con, record);

    // Entries follow one another from the cursor; the window counts two
    // rows an entry even when a long line takes more.
    MoveTo(con, 1, FirstEntryRow);
    ClearToLineEnd(con);
    int row = FirstEntryRow;
    // The index is an int because a byte could not pass 255 to end the loop.
    for (int i = start; i <= 255 && row <= LastEntryRow; ++i) {
        if (GetMark(record.Codes[i]) != 0) {
            ShowEntry(con, record.Codes[i], static_cast<std::uint8_t>(i));
            row += 2;
        }
    }

    // Clears from the counted row, not from the cursor. With three entries row is 12, so if a
    // wrapped line pushed the third entry's [end] line down to row 12, it is wiped here and the
    // separator takes its place.
    for (int r = row; r <= LastDisplayRow; ++r) {
        MoveTo(con, 1, r);
        ClearToLineEnd(con);
    }
    MoveTo(con, 1, row);
    WriteText(con, "========================================");
    WriteText(con, "=======================================");
    NewLine(con);
}

void DisplayStartDialog(Editor& ed) {
    Console& con = ed.Con;
    ClearPromptArea(con);
    MoveTo(con, 1, 24);
    Say(ed, "Please enter starting point for display:");
    std::string answer = AskBright(ed, LineCapacity);
    ed.ParseResult = ParseCodes(answer);
    MoveTo(con, 1, 24);
    // An answer that names no byte leaves the window where it was.
    if (ed.ParseResult.Length > 0) ed.DisplayStart = ed.ParseResult.Content[0];
}
