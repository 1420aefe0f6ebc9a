/*
 * Pairs console reads and writes with a test for a pending signal or failure, which leaves the
 * dialog by throwing a RunEnd that RunEditor catches.
 */
#include "editor/dialog_steps.h"

#include "editor/run_end.h"

void Check(Editor& ed) {
    Console& con = ed.Con;
    // The signal is tested first, so it decides the outcome when a failure is pending too.
    CollectSignal(con);
    if (con.Signal) throw RunEnd{EndBySignal(ed)};
    if (con.Failure) throw RunEnd{EndByFailure(ed)};
}

int AwaitKey(Editor& ed) {
    int key = ReadKey(ed.Con);
    // A failure alone does not end the run here; it waits for the next Check.
    if (ed.Con.Signal) Check(ed);
    return key;
}

void Say(Editor& ed, std::string_view text) {
    WriteText(ed.Con, text);
    Check(ed);
}

std::string Ask(Editor& ed, std::size_t capacity) {
    std::string line = ReadLine(ed.Con, capacity);
    Check(ed);
    return line;
}

std::string AskBright(Editor& ed, std::size_t capacity) {
    SetBright(ed.Con);
    std::string line = Ask(ed, capacity);
    SetDim(ed.Con);
    return line;
}

std::string AskName(Editor& ed) {
    SetBright(ed.Con);
    std::string name = ReadName(ed.Con);
    Check(ed);
    SetDim(ed.Con);
    return name;
}

void SayNamed(Editor& ed, std::string_view text) {
    WriteNamed(ed.Con, text);
    Check(ed);
}
