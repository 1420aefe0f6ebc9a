// prdriver/: the text tool beside the editor, on top of driver/, files/
// and the character sets: driver files shown, built, compared and checked
// as text. A new command goes in commands.cpp, a new check in check.cpp.
//
// The commands of prdriver: show, textconv, build, diff, check.
#pragma once

// Runs one command line; returns the exit status (0, 1 or 2).
int RunPrdriver(int argc, char** argv);
