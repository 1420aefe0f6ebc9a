#include "console/console.h"

#include <cerrno>

#include "console/terminal.h"

namespace {

constexpr std::size_t MaxLineTaken = 126;

// Counts down the injected output failure; true when this call must fail.
bool OutputFails(Console& con) {
    if (con.FailOutputAfter < 0) return false;
    if (con.FailOutputAfter-- > 0) return false;
    con.Failure = con.OutputErrno;
    return true;
}

int NextScriptedKey(Console& con) {
    if (con.Script.empty()) {
        con.Failure = EIO;  // the script ran out: as a terminal that went away
        con.InputEnded = true;
        return KeyNone;
    }
    int key = con.Script.front();
    con.Script.pop_front();
    if (key <= ScriptFailure(0)) {
        con.Failure = ScriptFailure(0) - key;
        return KeyNone;
    }
    return key;
}

bool IsEnter(int key) { return key == '\r' || key == '\n'; }
bool IsBackspace(int key) { return key == 8 || key == 127; }
bool IsTaken(int key) { return key >= 32 && key <= 255 && key != 127; }

}  // namespace

void Type(Console& con, std::string_view text) {
    for (char ch : text) con.Script.push_back(static_cast<unsigned char>(ch));
}

void ClearScreen(Console& con) { ClearScreen(con.Model); }
void MoveTo(Console& con, int column, int row) { MoveTo(con.Model, column, row); }
void ClearToLineEnd(Console& con) { ClearToLineEnd(con.Model); }
void SetBright(Console& con) { SetBright(con.Model); }
void SetDim(Console& con) { SetDim(con.Model); }

bool FailurePending(const Console& con) { return con.Failure != 0 || con.Signal != 0; }

void CollectSignal(Console& con) {
    if (con.Term && con.Signal == 0) con.Signal = PendingSignal();
}

void WriteText(Console& con, std::string_view text) {
    if (FailurePending(con) || OutputFails(con)) return;
    WriteText(con.Model, text);
}

void NewLine(Console& con) {
    if (FailurePending(con) || OutputFails(con)) return;
    NewLine(con.Model);
}

void WriteDirect(Console& con, std::string_view text) { WriteText(con.Model, text); }

void Present(Console& con) {
    if (con.Term) PresentScreen(*con.Term, con.Model);
}

int ReadKey(Console& con) {
    if (FailurePending(con)) return KeyNone;
    if (!con.Term) {
        con.Shown = con.Model;
        return NextScriptedKey(con);
    }
    int key = ReadTerminalKey(*con.Term, con.Model, con.Failure, con.Signal);
    if (con.Failure) con.InputEnded = true;
    return key;
}

std::string ReadLine(Console& con, std::size_t capacity) {
    std::string line;
    for (;;) {
        int key = ReadKey(con);
        if (key == KeyNone) return {};
        if (IsEnter(key)) break;
        if (IsBackspace(key)) {
            if (!line.empty()) {
                line.pop_back();
                RubOut(con.Model);
            }
        } else if (IsTaken(key) && line.size() < MaxLineTaken) {
            char ch = static_cast<char>(key);
            line += ch;
            WriteText(con.Model, std::string_view(&ch, 1));
        }
    }
    NewLine(con.Model);
    if (line.size() > capacity) line.resize(capacity);
    return line;
}
