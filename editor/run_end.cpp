#include "editor/run_end.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

#include "driver/driver_file.h"

namespace {

constexpr int MaxSaveNumber = 999;
constexpr std::string_view EndedBySignal = "prconfig ended by signal ";
constexpr std::string_view ChangesKeptIn = " Unsaved changes are in ";
constexpr std::string_view ChangesLost = " Unsaved changes are lost.";

// Room for any name a run can be given, with ".save.999" after it.
constexpr std::size_t RescueNameSize = PATH_MAX;

// The names a rescue tries, in turn; an empty one is not tried.
struct RescueNames {
    char Beside[RescueNameSize] = {};  // NAME.save, beside the start-up name
    char Local[RescueNameSize] = {};   // prconfig.PID.save, in the working folder
};

// Text assembled without allocating, for use in a signal handler.
struct Line {
    char* Text;
    std::size_t Capacity;
    std::size_t Size = 0;

    Line& operator<<(std::string_view part) {
        for (char c : part)
            if (Size + 1 < Capacity) Text[Size++] = c;
        Text[Size] = '\0';
        return *this;
    }
    Line& operator<<(long number) {
        char digits[24];
        std::size_t n = 0;
        unsigned long rest = number < 0 ? 0 : static_cast<unsigned long>(number);
        do digits[n++] = static_cast<char>('0' + rest % 10);
        while ((rest /= 10) != 0);
        while (n > 0) *this << std::string_view(&digits[--n], 1);
        return *this;
    }
};

RescueNames NamesFor(const Editor& ed) {
    RescueNames names;
    if (!ed.DriverFileName.empty() && ed.DriverFileName.size() + 10 < RescueNameSize)
        Line{names.Beside, RescueNameSize} << ed.DriverFileName << ".save";
    Line{names.Local, RescueNameSize} << "prconfig." << static_cast<long>(getpid()) << ".save";
    return names;
}

// Never over an existing file: it may be an earlier run's rescued work.
// Leaves the name used in name; async-signal-safe.
bool SaveUnder(const char* base, const DriverRecord& record, char* name) {
    if (base[0] == '\0') return false;
    for (int n = 0; n <= MaxSaveNumber; ++n) {
        Line used{name, RescueNameSize};
        used << base;
        if (n > 0) used << "." << static_cast<long>(n);
        FileResult result = CreateDriver(record, name);
        if (result.Succeeded()) return true;
        if (result.Number != EEXIST) return false;
    }
    return false;
}

// Beside the start-up name or else in the working folder; async-signal-safe.
bool Rescue(const RescueNames& names, const DriverRecord& record, char* name) {
    return SaveUnder(names.Beside, record, name) || SaveUnder(names.Local, record, name);
}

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
    gNames = NamesFor(ed);
    gRescued = &ed;
}

std::size_t RescueAfterCrash(int sig, char* message, std::size_t capacity) {
    Line line{message, capacity};
    line << EndedBySignal << static_cast<long>(sig) << ".";
    const Editor* ed = gRescued;
    if (ed == nullptr || !HasUnsavedChanges(*ed)) return line.Size;
    char name[RescueNameSize];
    if (Rescue(gNames, ed->Driver, name))
        line << ChangesKeptIn << name << ".";
    else
        line << ChangesLost;
    return line.Size;
}
