#include "editor/edit_dialogs.h"

#include <string>
#include <string_view>

#include "driver/code_notation.h"
#include "editor/dialog_steps.h"
#include "editor/display.h"
#include "editor/editor.h"
#include "editor/left_out.h"
#include "editor/prompt_area.h"

namespace {

constexpr std::string_view ThisAcceptable = "Is this acceptable (Y/N)?";
constexpr std::string_view ThatAcceptable = "Is that acceptable (Y/N)?";

// The question, with what the typed text loses said on row 24 before it is
// answered; the line goes with the answer.
bool Confirm(Editor& ed, std::string_view leftOut, std::string_view question, AskVariant variant) {
    Console& con = ed.Con;
    if (!leftOut.empty()) {
        MoveTo(con, 1, 24);
        SetDim(con);
        Say(ed, leftOut);
    }
    bool yes = AskYesNo(ed, 23, question, variant);
    if (!leftOut.empty()) {
        MoveTo(con, 1, 24);
        ClearToLineEnd(con);
    }
    return yes;
}

// The init and fini dialogs differ only in their sequence and in whether
// the answer is typed bright.
void SequenceDialog(Editor& ed, void (*show)(Console&, const DriverRecord&), ByteSeq& seq, bool typedBright) {
    Console& con = ed.Con;
    ClearPromptArea(con);
    MoveTo(con, 1, 21);
    show(con, ed.Driver);
    // A value longer than its row ran onto this one: what is left of it
    // would read as part of the new value.
    MoveTo(con, 1, 22);
    ClearToLineEnd(con);
    Say(ed, "New:");
    std::string answer = typedBright ? AskBright(ed, LineCapacity) : Ask(ed, LineCapacity);
    ed.ParseResult = ParseCodes(answer);
    // Length and content only: the rest of ParseResult must not reach the record.
    if (Confirm(ed, SequenceLeftOut(answer), ThisAcceptable, AskVariant::Confirm)) Assign(seq, Value(ed.ParseResult));
}

// One half of the code entry dialog. The entry is defined by the last
// value accepted for it: non-empty marks it, empty unmarks it.
void EntrySequence(Editor& ed, CodeEntry& entry, std::uint8_t c, ByteSeq& seq, std::string_view label,
                   std::string_view question) {
    Say(ed, label);
    std::string answer = AskBright(ed, LineCapacity);
    ed.ParseResult = ParseCodes(answer);
    if (!Confirm(ed, SequenceLeftOut(answer), question, AskVariant::ConfirmAndClear)) return;
    SetMark(entry, c);
    Assign(seq, Value(ed.ParseResult));
    if (ed.ParseResult.Length == 0) SetMark(entry, 0);
}

void NotASingleByte(Editor& ed) {
    Console& con = ed.Con;
    MoveTo(con, 1, 20);
    Say(ed, "You must enter a single byte to change.");
    NewLine(con);
    Check(ed);
    MoveTo(con, 1, 24);
    Say(ed, PressAnyKey);
    NewLine(con);
    Check(ed);
    AwaitKey(ed);
}

}  // namespace

void InitDialog(Editor& ed) { SequenceDialog(ed, ShowInit, ed.Driver.Init.BeginSeq, false); }

void FiniDialog(Editor& ed) { SequenceDialog(ed, ShowFini, ed.Driver.Fini.BeginSeq, true); }

void DescriptionDialog(Editor& ed) {
    Console& con = ed.Con;
    ClearPromptArea(con);
    MoveTo(con, 1, 21);
    SetBright(con);
    auto current = Value(ed.Driver.Description);
    Say(ed, "Description :" + std::string(current.begin(), current.end()));
    SetDim(con);
    MoveTo(con, 1, 22);
    Say(ed, "New:");
    std::string text = AskBright(ed, LineCapacity);
    // Stored as typed: the description takes no code notation.
    if (Confirm(ed, DescriptionLeftOut(text), ThisAcceptable, AskVariant::Confirm)) Assign(ed.Driver.Description, text);
}

void CodeEntryDialog(Editor& ed) {
    Console& con = ed.Con;
    ClearPromptArea(con);
    ed.CodeChoice = ParseCodes(ed.CommandLine);
    if (ed.CodeChoice.Length != 1) {
        NotASingleByte(ed);
        return;
    }
    std::uint8_t c = ed.CodeChoice.Content[0];
    CodeEntry& entry = ed.Driver.Codes[c];

    MoveTo(con, 1, 20);
    ShowEntry(con, entry, c);
    // Long sequences ran onto this row: what is left of them would read
    // as part of the new one.
    MoveTo(con, 1, 22);
    ClearToLineEnd(con);
    EntrySequence(ed, entry, c, entry.BeginSeq, "Begin:", ThatAcceptable);

    MoveTo(con, 1, 20);
    ClearToLineEnd(con);
    ShowEntry(con, entry, c);
    MoveTo(con, 1, 22);
    ClearToLineEnd(con);
    EntrySequence(ed, entry, c, entry.EndSeq, "End:", ThisAcceptable);
}
