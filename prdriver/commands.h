// The commands of prdriver: show, build, diff, check.
#pragma once

// Runs one command line; returns the exit status (0, 1 or 2).
int RunPrdriver(int argc, char** argv);
