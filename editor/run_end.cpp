#include "editor/run_end.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "driver/driver_file.h"

namespace {

constexpr int MaxSaveNumber = 999;

// Never over an existing file: it may be an earlier run's rescued work.
std::string SaveUnder(const std::string& base, const DriverRecord& record) {
    for (int n = 0; n <= MaxSaveNumber; ++n) {
        std::string name = n == 0 ? base : base + "." + std::to_string(n);
        FileResult result = CreateDriver(record, name);
        if (result.Succeeded()) return name;
        if (result.Number != EEXIST) return {};
    }
    return {};
}

// A run that ends without a confirmed quit keeps unsaved work whenever the
// user had no say in the ending: a signal, a lost terminal, no memory.
RunOutcome Finish(Editor& ed, std::string message, RunOutcome outcome, bool keepWork) {
    if (keepWork && HasUnsavedChanges(ed)) {
        std::string saved = EmergencySave(ed);
        message += saved.empty() ? " Unsaved changes are lost." : " Unsaved changes are in " + saved + ".";
    }
    WriteDirect(ed.Con, message);
    ClearToLineEnd(ed.Con);
    Present(ed.Con);
    return outcome;
}

}  // namespace

void Check(Editor& ed) {
    const Console& con = ed.Con;
    if (con.Signal)
        throw RunEnd{Finish(ed, "prconfig ended by signal " + std::to_string(con.Signal) + ".",
                            {128 + con.Signal, con.Signal}, true)};
    if (con.Failure)
        throw RunEnd{Finish(ed, "prconfig ended: error " + std::to_string(con.Failure) + " (" +
                                    std::strerror(con.Failure) + ").",
                            {con.Failure, 0}, con.InputEnded)};
}

RunOutcome EndOutOfMemory(Editor& ed) {
    return Finish(ed, "prconfig ended: out of memory.", {ENOMEM, 0}, true);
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

bool HasUnsavedChanges(const Editor& ed) { return std::memcmp(&ed.Driver, &ed.Stored, sizeof ed.Driver) != 0; }

std::string EmergencySave(const Editor& ed) {
    if (!ed.DriverFileName.empty()) {
        std::string name = SaveUnder(ed.DriverFileName + ".save", ed.Driver);
        if (!name.empty()) return name;
    }
    return SaveUnder("prconfig." + std::to_string(getpid()) + ".save", ed.Driver);
}
