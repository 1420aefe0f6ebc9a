// The console steps a dialog takes, each tested: a failure or a signal
// that is pending after it ends the run there, before the next step.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "editor/editor.h"

// The test after each step: ends the run if a failure or signal is pending.
void Check(Editor& ed);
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
