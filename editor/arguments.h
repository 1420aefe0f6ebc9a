// The program's arguments: it takes none but the two conventional ones.
#pragma once

#include <optional>

// Returns the exit status when the arguments end the run before it starts
// (--help, --version, anything else), or nothing when there are none. It
// writes only to the standard streams, so it must come before the terminal
// is set up.
std::optional<int> AnswerArguments(int argc, char** argv);
