#include "editor/rescue.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "driver/driver_file.h"

namespace {

constexpr int MaxSaveNumber = 999;

enum Phase : std::sig_atomic_t { Idle, Writing, Done };

// The rescue under way, in fixed buffers, so that a crash handler that cuts
// into it can tell how far it got. A name is read only once its flag says
// it is whole.
volatile std::sig_atomic_t gPhase = Idle;
char gTemp[RescueNameSize];  // written whole before it is linked
volatile std::sig_atomic_t gTempKnown = 0;
char gPlacing[RescueNameSize];  // the name it is being linked to or created as
volatile std::sig_atomic_t gPlacingKnown = 0;
char gKept[RescueNameSize];  // once Done

// What was written before is in place before the flag changes.
void Publish(volatile std::sig_atomic_t& flag, std::sig_atomic_t value) {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    flag = value;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void Copy(char* to, const char* from) { Line{to, RescueNameSize} << from; }

bool SameFile(const char* a, const char* b) {
    struct stat sa {}, sb {};
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// A rescue a crash handler cut into never resumes: linked already, it is
// the one kept; else its temporary file, whole or not, goes.
void TakeOver() {
    bool temp = gTempKnown;
    if (gPhase == Writing && temp && gPlacingKnown && SameFile(gTemp, gPlacing)) {
        Copy(gKept, gPlacing);
        Publish(gPhase, Done);
    }
    if (temp) unlink(gTemp);
    Publish(gTempKnown, 0);
    if (gPhase == Writing) Publish(gPhase, Idle);
}

void Place(const char* base, int n) {
    Publish(gPlacingKnown, 0);
    Line used{gPlacing, RescueNameSize};
    used << base;
    if (n > 0) used << "." << static_cast<long>(n);
    Publish(gPlacingKnown, 1);
}

void Finished(char* name) {
    Copy(name, gPlacing);
    Copy(gKept, gPlacing);
    Publish(gPhase, Done);
}

// Tries base, base.1, base.2 ... until one is free; `place` gives 0 or the
// error, which is left in errno.
template <class PlaceIt>
bool UnderFirstFree(const char* base, char* name, PlaceIt place) {
    for (int n = 0; n <= MaxSaveNumber; ++n) {
        Place(base, n);
        int error = place();
        if (error == 0) {
            Finished(name);
            return true;
        }
        errno = error;
        if (error != EEXIST) return false;
    }
    return false;
}

// Created and written in one go, where no link can be made: a crash in
// between can leave it short.
bool CreateUnder(const char* base, const DriverRecord& record, char* name) {
    return UnderFirstFree(base, name, [&] { return CreateDriver(record, gPlacing).Number; });
}

bool NoLinks(int error) { return error == EPERM || error == EOPNOTSUPP || error == ENOSYS; }

// "dir/NAME" gives "dir/.NAME.prconfig-PID": hidden, and whose it is.
void TempFor(const char* base) {
    const char* slash = std::strrchr(base, '/');
    std::size_t folder = slash ? static_cast<std::size_t>(slash - base) + 1 : 0;
    Publish(gTempKnown, 0);
    Line{gTemp, RescueNameSize} << std::string_view(base, folder) << "." << (base + folder) << ".prconfig-"
                                << static_cast<long>(getpid());
    Publish(gTempKnown, 1);
}

void DropTemp() {
    if (gTempKnown) unlink(gTemp);
    Publish(gTempKnown, 0);
}

bool LinkUnder(const char* base, char* name) {
    return UnderFirstFree(base, name, [] { return link(gTemp, gPlacing) == 0 ? 0 : errno; });
}

bool SaveUnder(const char* base, const DriverRecord& record, char* name) {
    if (base[0] == '\0') return false;
    Publish(gPhase, Writing);
    TempFor(base);
    FileResult made = CreateDriver(record, gTemp);
    bool done = false;
    if (made.Succeeded()) {
        done = LinkUnder(base, name);
        bool linkless = !done && NoLinks(errno);
        DropTemp();
        if (linkless) done = CreateUnder(base, record, name);
    } else {
        // Not ours to remove: one left by a run killed outright may be all
        // that is left of its work.
        Publish(gTempKnown, 0);
        if (made.Number == EEXIST) done = CreateUnder(base, record, name);
    }
    if (!done) Publish(gPhase, Idle);
    return done;
}

}  // namespace

Line& Line::operator<<(std::string_view part) {
    for (char c : part)
        if (Size + 1 < Capacity) Text[Size++] = c;
    if (Capacity > 0) Text[Size] = '\0';
    return *this;
}

Line& Line::operator<<(long number) {
    char digits[24];
    std::size_t n = 0;
    unsigned long rest = number < 0 ? 0 : static_cast<unsigned long>(number);
    do digits[n++] = static_cast<char>('0' + rest % 10);
    while ((rest /= 10) != 0);
    while (n > 0) *this << std::string_view(&digits[--n], 1);
    return *this;
}

RescueNames NamesFor(const Editor& ed) {
    RescueNames names;
    if (!ed.DriverFileName.empty() && ed.DriverFileName.size() + 10 < RescueNameSize)
        Line{names.Beside, RescueNameSize} << ed.DriverFileName << ".save";
    Line{names.Local, RescueNameSize} << "prconfig." << static_cast<long>(getpid()) << ".save";
    return names;
}

bool Rescue(const RescueNames& names, const DriverRecord& record, char* name) {
    return SaveUnder(names.Beside, record, name) || SaveUnder(names.Local, record, name);
}

bool Rescued(char* name) {
    TakeOver();
    if (gPhase != Done) return false;
    Copy(name, gKept);
    return true;
}

void ForgetRescue() { Publish(gPhase, Idle); }
