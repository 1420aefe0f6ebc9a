// The real terminal, one per process: what is known of it, and its modes,
// taken at the start, given back at the end and around a stop. What it
// shows is in terminal_output.h, the keys read from it in terminal_input.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/keys.h"
#include "console/screen.h"

// How bright text shows: in bold where the terminal has it, else in the
// nearest attribute it has, or not at all.
enum class BrightAs { Bold, Standout, Reverse, Underline, Nothing };

struct Terminal {
    KeyDecoder Decoder;
    BrightAs Bright = BrightAs::Bold;
    int Lines = 0;
    int Columns = 0;
    // What the output was last handed for each terminal cell: a model byte with its
    // intensity (bit 8), a notice character (bit 16), or a typed character
    // (bit 31, its intensity bit 30).
    std::vector<std::uint32_t> Shown;
    // The model's rows' stamps when last presented, and where the view then began.
    std::array<std::uint64_t, ScreenRows> SentStamps{};
    int SentTop = 1;
    int SentLeft = 1;
    long SentScrolls = 0;  // the model's Scrolls when last presented
    int ScrolledBy = 0;    // rows the last update moved up for the model's scroll
    bool SentValid = false;
    std::vector<std::uint8_t> Input;  // bytes read, from InputTaken on not yet decoded
    std::size_t InputTaken = 0;
};

// Why the program cannot run on what it was given.
enum class Refusal {
    None,
    NotATerminal,  // standard output is not a terminal
    NoTerm,        // TERM unset or empty
    UnknownTerm,   // TERM names no terminal in the terminal database
    NoCursor,      // the terminal cannot place the cursor
    System,        // the system refused what the program needs (errno in Error)
};
struct TerminalStart {
    Refusal Cause = Refusal::None;
    int Error = 0;
};

// std::bad_alloc when memory runs out, the terminal's modes left as they were.
TerminalStart StartTerminal(Terminal& t);
// The first of bold, standout, reverse and underline that a description
// has, by whether it has a capability (terminfo's short name). A general
// attribute setter (sgr) does bold.
BrightAs BrightFor(const std::function<bool(const char* capability)>& has);
// Said as the run's last line where bright looked the same as dim; else empty.
std::string_view BrightNotice(const Terminal& t);
// The key strings of the terminal description ncurses has loaded (by
// newterm or setupterm).
KeyStrings TerminalKeyStrings();
// The line that tells the user why the program will not start; term is
// TERM's value, or null.
std::string RefusalMessage(const TerminalStart& start, const char* term);
// Restores the terminal's modes; the last screen stays, without the notice.
void StopTerminal(Terminal& t);
// A line said after StopTerminal, below the last screen; a control
// character in it (a file name may hold one) is shown as "?".
void SayAfterStop(const Terminal& t, std::string_view line);

// Around a stop from outside: the shell gets its terminal back, and on
// return the program takes it again and redraws.
void SuspendTerminal(Terminal& t);
void ResumeTerminal(Terminal& t);
