#include "editor/run_end.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "driver/driver_file.h"
#include "editor/rescue.h"

namespace {

constexpr std::string_view EndedBySignal = "prconfig ended by signal ";
constexpr std::string_view ChangesKeptIn = " Unsaved changes are in ";
constexpr std::string_view ChangesLost = " Unsaved changes are lost.";

// Made ready once the start-up name is known, for a crash handler.
const Editor* gRescued = nullptr;
RescueNames gNames;

// A run that ends without a confirmed quit keeps unsaved work whenever the
// user had no say in the ending: a signal, a lost terminal, no memory.
RunOutcome Finish(Editor& ed, std::string message, RunOutcome outcome, bool keepWork, bool saidAfterStop = false) {
    if (keepWork && HasUnsavedChanges(ed)) {
        std::string saved = EmergencySave(ed);
        message += saved.empty() ? std::string(ChangesLost) : std::string(ChangesKeptIn) + saved + ".";
    }
    // A signal can come at any point of a prompt or an answer: its message
    // goes on a line of its own once the terminal is given back, whole
    // however narrow the terminal and however long the name in it.
    if (saidAfterStop) {
        outcome.Farewell = message;
        Present(ed.Con);
        return outcome;
    }
    WriteDirect(ed.Con, message);
    ClearToLineEnd(ed.Con);
    Present(ed.Con);
    return outcome;
}

}  // namespace

void Check(Editor& ed) {
    Console& con = ed.Con;
    CollectSignal(con);
    if (con.Signal)
        throw RunEnd{Finish(ed, std::string(EndedBySignal) + std::to_string(con.Signal) + ".",
                            {128 + con.Signal, con.Signal, {}}, true, true)};
    if (con.Failure)
        throw RunEnd{Finish(ed, "prconfig ended: error " + std::to_string(con.Failure) + " (" +
                                    std::strerror(con.Failure) + ").",
                            {con.Failure, 0, {}}, con.InputEnded)};
}

RunOutcome EndOutOfMemory(Editor& ed) {
    return Finish(ed, "prconfig ended: out of memory.", {ENOMEM, 0, {}}, true);
}

int AwaitKey(Editor& ed) {
    int key = ReadKey(ed.Con);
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

bool HasUnsavedChanges(const Editor& ed) { return std::memcmp(&ed.Driver, &ed.Stored, sizeof ed.Driver) != 0; }

std::string EmergencySave(const Editor& ed) {
    char name[RescueNameSize];
    return Rescue(NamesFor(ed), ed.Driver, name) ? name : "";
}

void PrepareRescue(const Editor& ed) {
    gRescued = nullptr;
    ForgetRescue();
    gNames = NamesFor(ed);
    gRescued = &ed;
}

std::size_t RescueAfterCrash(int sig, char* message, std::size_t capacity) {
    // Half a save is worth nothing; the old file, or the copy kept of it, stays.
    RemoveSaveTemp();
    Line line{message, capacity};
    line << EndedBySignal << static_cast<long>(sig) << ".";
    const Editor* ed = gRescued;
    if (ed == nullptr || !HasUnsavedChanges(*ed)) return line.Size;
    char name[RescueNameSize];
    if (Rescued(name) || Rescue(gNames, ed->Driver, name))
        line << ChangesKeptIn << name << ".";
    else
        line << ChangesLost;
    return line.Size;
}
