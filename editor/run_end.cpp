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

RunOutcome EndBySignal(Editor& ed) {
    int sig = ed.Con.Signal;
    return Finish(ed, std::string(EndedBySignal) + std::to_string(sig) + ".", {128 + sig, sig, {}}, true, true);
}

RunOutcome EndByFailure(Editor& ed) {
    int failure = ed.Con.Failure;
    return Finish(ed, "prconfig ended: error " + std::to_string(failure) + " (" + std::strerror(failure) + ").",
                  {failure, 0, {}}, ed.Con.InputEnded);
}

RunOutcome EndOutOfMemory(Editor& ed) {
    return Finish(ed, std::string(EndedOutOfMemory), {ENOMEM, 0, {}}, true);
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
