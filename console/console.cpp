/*
 * Puts a gate between the dialogs and the screen model: text output and key reads first look for a
 * held failure or signal and do nothing while one is pending. A failed read therefore lets the
 * calls after it run through harmlessly until the caller tests FailurePending. Keys come through
 * ReadKey from the terminal or the script; ReadLine and ReadName share one loop that echoes and
 * edits, and differ in how they turn the kept keys into text.
 */
#include "console/console.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "console/cp437.h"
#include "console/injected_failure.h"
#include "console/line_breaks.h"
#include "console/signals.h"
#include "console/terminal.h"
#include "console/terminal_input.h"
#include "console/terminal_output.h"
#include "console/utf8.h"

namespace {

int NextScriptedKey(Console& con) {
    if (con.Script.empty()) {
        con.Failure = EIO;  // the script ran out: as a terminal that went away
        con.InputEnded = true;
        return KeyNone;
    }
    int key = con.Script.front();
    con.Script.pop_front();
    // Signals must be tested first, since their entries also lie below the failure limit: -2015 is
    // signal 15, while -1005 is error 5. Error numbers have to stay under 1000 to keep the two
    // ranges apart.
    if (key <= ScriptSignal(0)) {
        con.Signal = ScriptSignal(0) - key;
        return KeyNone;
    }
    if (key <= ScriptFailure(0)) {
        con.Failure = ScriptFailure(0) - key;
        return KeyNone;
    }
    return key;
}

bool IsEnter(int key) { return key == '\r' || key == '\n'; }
bool IsBackspace(int key) { return key == 8 || key == 127; }
bool IsTaken(int key) { return key >= 32 && key <= 255 && key != 127; }

// A key taken into a name, as the name's own text. Bytes that were no
// character stay in it as one that no UTF-8 has, so that the name is refused.
void AppendNameKey(std::string& name, int key, bool utf8) {
    if (key == KeyBroken) {
        name += '\xff';
        return;
    }
    // A key that is no typed character counts as a code page 437 code. In UTF-8, key 130 goes in
    // as the two bytes of é; in a single-byte locale it stays the one byte 130.
    char32_t ch = IsTypedKey(key) ? TypedChar(key) : static_cast<char32_t>(key);
    if (ch < 128 || !utf8)
        name += static_cast<char>(ch);
    else
        AppendUtf8(name, key < 256 ? Cp437Glyph(static_cast<std::uint8_t>(key)) : ch);
}

// ASCII (controls too) as WriteText writes it, all else as typed characters.
void WriteNamedText(Screen& s, std::string_view text, bool utf8) {
    for (std::size_t at = 0; at < text.size();) {
        std::size_t ascii = at;
        while (ascii < text.size() && static_cast<unsigned char>(text[ascii]) < 0x80) ++ascii;
        WriteText(s, text.substr(at, ascii - at));
        at = ascii;
        // Text that ends in ASCII leaves here, before the step below would read past its end.
        if (at == text.size()) break;
        WriteTyped(s, utf8 ? NextUtf8(text, at) : static_cast<unsigned char>(text[at++]));
    }
}

// The keys of a line up to Enter, each taken one echoed; false when no
// key could come.
bool ReadTakenKeys(Console& con, bool name, std::vector<int>& keys) {
    keys.reserve(LineTaken);  // once, not as the line grows
    bool utf8 = TypedIsUtf8(con);
    for (;;) {
        int key = ReadKey(con);
        // The keys gathered so far are of no use to the callers, which return an empty text on
        // false.
        if (key == KeyNone) return false;
        if (IsEnter(key)) break;
        if (IsBackspace(key)) {
            // With no keys left a backspace does nothing, so it cannot eat into the prompt before
            // the line.
            if (!keys.empty()) {
                keys.pop_back();
                RubOut(con.Model);
            }
        } else if ((IsTaken(key) || (name && (IsTypedKey(key) || key == KeyBroken))) && keys.size() < LineTaken) {
            // Refused keys, and those beyond LineTaken, are passed over without ending the loop,
            // so Backspace and Enter still work on a full line.
            keys.push_back(key);
            std::string text;
            if (name) {
                AppendNameKey(text, key, utf8);
                WriteNamedText(con.Model, text, utf8);
            } else {
                text += static_cast<char>(key);
                WriteText(con.Model, text);
            }
        }
    }
    NewLine(con.Model);
    return true;
}

}  // namespace

void Type(Console& con, std::string_view text) {
    // Without the cast a byte such as 233 would turn negative where char is signed, and IsTaken
    // would refuse it.
    for (char ch : text) con.Script.push_back(static_cast<unsigned char>(ch));
}

void ClearScreen(Console& con) { ClearScreen(con.Model); }
void MoveTo(Console& con, int column, int row) { MoveTo(con.Model, column, row); }
void ClearToLineEnd(Console& con) { ClearToLineEnd(con.Model); }

bool FailurePending(const Console& con) { return con.Failure != 0 || con.Signal != 0; }

void CollectSignal(Console& con) {
    // A signal already held is kept, not replaced by a later one.
    if (con.Term && con.Signal == 0) con.Signal = PendingSignal();
}

void WriteText(Console& con, std::string_view text) {
    // The pending test comes first, so a write dropped for an earlier failure never reaches
    // OutputFails.
    if (FailurePending(con) || OutputFails(con)) return;
    WriteText(con.Model, text);
}

void WriteCells(Console& con, std::span<const Cell> cells) {
    if (FailurePending(con) || OutputFails(con)) return;
    WriteCells(con.Model, cells);
}

void NewLine(Console& con) {
    if (FailurePending(con) || OutputFails(con)) return;
    NewLine(con.Model);
}

void WriteDirect(Console& con, std::string_view text) {
    Screen& s = con.Model;
    bool utf8 = TypedIsUtf8(con);
    // Columns count from 1: at column 1 of 80 the first line has room for 80, at column 80 for 1.
    auto room = static_cast<std::size_t>(ScreenColumns - s.Column + 1);
    bool first = true;
    for (const std::string& line : BreakBetweenWords(text, room, ScreenColumns, utf8)) {
        // A line that filled its row has taken the cursor to the next already.
        if (!first && s.Column != 1) {
            // Clears what the screen still held to the right of the message before leaving the
            // row.
            ClearToLineEnd(s);
            NewLine(s);
        }
        first = false;
        WriteNamedText(s, line, utf8);
    }
}

void WriteNamed(Console& con, std::string_view text) {
    if (FailurePending(con) || OutputFails(con)) return;
    WriteNamedText(con.Model, text, TypedIsUtf8(con));
}

bool TypedIsUtf8(const Console& con) { return con.Term ? con.Term->Decoder.Utf8 : con.Utf8; }

bool NameIsBroken(const Console& con, std::string_view name) { return TypedIsUtf8(con) && !IsUtf8(name); }

void Present(Console& con) {
    if (con.Term) PresentScreen(*con.Term, con.Model);
}

int ReadKey(Console& con) {
    if (FailurePending(con)) return KeyNone;
    if (!con.Term) {
        // Taken before the next entry is handed out, so it holds the screen that key answers.
        con.Shown = con.Model;
        return NextScriptedKey(con);
    }
    int key = ReadTerminalKey(*con.Term, con.Model, con.Failure, con.Signal);
    // A signal alone does not mark the input as ended; a failed read does.
    if (con.Failure) con.InputEnded = true;
    return key;
}

// An empty result can mean a bare Enter or a read that failed; FailurePending tells them apart.
// Keys beyond capacity were echoed but are cut from the result.
std::string ReadLine(Console& con, std::size_t capacity) {
    std::vector<int> keys;
    if (!ReadTakenKeys(con, false, keys)) return {};
    std::string line(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(std::min(capacity, keys.size())));
    return line;
}

std::string ReadName(Console& con) {
    std::vector<int> keys;
    if (!ReadTakenKeys(con, true, keys)) return {};
    std::string name;
    // The limit on a name counts keys, so in UTF-8 its text can be longer than LineTaken bytes.
    for (int key : keys) AppendNameKey(name, key, TypedIsUtf8(con));
    return name;
}
