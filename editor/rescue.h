// The signal-safe part of a run's end: the emergency copy of unsaved work,
// one a run at most, never seen part written. Async-signal-safe, for a
// crash handler: no allocation, and only calls that are safe there.
#pragma once

#include <climits>
#include <cstddef>
#include <string_view>

#include "driver/driver_record.h"
#include "editor/editor.h"

// Room for any name a run can be given, with ".save.999" after it.
constexpr std::size_t RescueNameSize = PATH_MAX;

// Text assembled without allocating.
struct Line {
    char* Text;
    std::size_t Capacity;
    std::size_t Size = 0;

    Line& operator<<(std::string_view part);
    Line& operator<<(long number);
};

// The names a rescue tries, in turn; an empty one is not tried.
struct RescueNames {
    char Beside[RescueNameSize] = {};  // NAME.save, beside the start-up name
    char Local[RescueNameSize] = {};   // prconfig.PID.save, in the working folder
};
RescueNames NamesFor(const Editor& ed);

// Writes the record under the first of each name, NAME.1, … NAME.999 not
// taken yet, never over an existing file: whole, under a temporary name
// first, then linked into place. Where the file system makes no links the
// name is created and written. Leaves the name used in name.
bool Rescue(const RescueNames& names, const DriverRecord& record, char* name);
// Whether this run has a rescue in place already, its name then in name;
// for a crash handler, which then writes no second. A rescue the handler
// cut into never resumes: in place already, it is the one; else what it
// left is removed.
bool Rescued(char* name);
// For a new run: no rescue yet.
void ForgetRescue();
