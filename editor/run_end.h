// How a run ends without a confirmed quit (a signal, a failure, no memory,
// a crash), and the emergency copy of the unsaved work it keeps.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "editor/editor.h"

// Thrown to leave the run from deep inside a dialog, once the run's end
// has been shown and its work kept.
struct RunEnd {
    RunOutcome Outcome;
};

// The end of a run by the signal or the failure the console holds, unsaved
// work kept if the user had no say in it.
RunOutcome EndBySignal(Editor& ed);
RunOutcome EndByFailure(Editor& ed);
// Said wherever memory runs out, the last resort in main included.
inline constexpr std::string_view EndedOutOfMemory = "prconfig ended: out of memory.";
// The end of a run that ran out of memory, unsaved work kept if it can be.
RunOutcome EndOutOfMemory(Editor& ed);

bool HasUnsavedChanges(const Editor& ed);
// Writes the record beside the start-up name or in the working folder,
// never over an existing file. Returns the name used, or empty.
std::string EmergencySave(const Editor& ed);
// Readies the same for a crash handler, once the start-up name is known.
void PrepareRescue(const Editor& ed);
// The crash handler's part: the emergency copy, if there is work to keep,
// and the line that ends the run. Async-signal-safe.
std::size_t RescueAfterCrash(int sig, char* message, std::size_t capacity);
