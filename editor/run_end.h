// How a run ends early: the command loop's test of each console and file
// step, and the emergency copy of unsaved work.
#pragma once

#include <string>

#include "editor/editor.h"

// Thrown to leave the run from deep inside a dialog, once the run's end
// has been shown and its work kept.
struct RunEnd {
    RunOutcome Outcome;
};

// The command loop's test: ends the run if a failure or signal is pending.
void Check(Editor& ed);
// The end of a run that ran out of memory, unsaved work kept if it can be.
RunOutcome EndOutOfMemory(Editor& ed);
// A key read after which a signal that came meanwhile ends the run at once,
// before the rest of a dialog clears the screen it would leave behind.
int AwaitKey(Editor& ed);
// A tested text write and a tested line read.
void Say(Editor& ed, std::string_view text);
std::string Ask(Editor& ed, std::size_t capacity);
// The same, with the typed text bright, as most answers are.
std::string AskBright(Editor& ed, std::size_t capacity);
// A file name: read as typed, bright and tested; and a tested write of
// text that holds one, its characters shown as typed.
std::string AskName(Editor& ed);
void SayNamed(Editor& ed, std::string_view text);

bool HasUnsavedChanges(const Editor& ed);
// Writes the record beside the start-up name or in the working folder,
// never over an existing file. Returns the name used, or empty.
std::string EmergencySave(const Editor& ed);
// Readies the same for a crash handler, once the start-up name is known.
void PrepareRescue(const Editor& ed);
// The crash handler's part: the emergency copy, if there is work to keep,
// and the line that ends the run. Async-signal-safe.
std::size_t RescueAfterCrash(int sig, char* message, std::size_t capacity);
