#pragma once

#include <optional>

// The editor takes no arguments but the two conventional ones. Returns the
// exit status when the arguments end the run before it starts (--help,
// --version, anything else), or nothing when there are none. It writes
// only to the standard streams, so it must come before the terminal is set up.
std::optional<int> AnswerArguments(int argc, char** argv);
