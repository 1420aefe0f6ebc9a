// console/ is the screen and the keyboard, and knows nothing of drivers;
// it uses the C++ and POSIX libraries, ncurses and libtermkey alone. Its
// rooms: the 80 x 25 screen model (screen.h) and the characters it holds
// (cp437.h, utf8.h, line_breaks.h); the bytes a terminal sends turned into
// keys (keys.h, where a new key is taught); and the real terminal: its
// modes (terminal.h), the output that mirrors the model on it
// (terminal_output.h) and the writer that sends it (screen_writer.h; both
// compare rows with first_differing.h), the keys read from it
// (terminal_input.h) and the process's signals (signals.h).
//
// Console is the one adapter for all screen and keyboard work. It draws
// into the screen model and takes keys either from the terminal or, in
// tests, from a script; everything above it talks only to Console.
#pragma once

#include <deque>
#include <string>
#include <string_view>

#include "console/keys.h"
#include "console/screen.h"

struct Terminal;

// A script entry that makes the read taking it fail with error number e.
constexpr int ScriptFailure(int e) { return -1000 - e; }
// A script entry at which signal s arrives, ending the read that takes it.
constexpr int ScriptSignal(int s) { return -2000 - s; }

struct Console {
    Screen Model;
    Terminal* Term = nullptr;  // null: keys come from Script
    std::deque<int> Script;
    // Without a terminal: the model as it stood at the last wait for a key,
    // which is what a terminal would be showing.
    Screen Shown;

    // A failed operation's error number, held until the editor tests it.
    // While one is pending, text output and line input do nothing.
    int Failure = 0;
    // A signal that asks the program to end; held like a failure.
    int Signal = 0;
    // No more input can come: the terminal went away or input reached its end.
    bool InputEnded = false;

    // Without a terminal: whether typed text is UTF-8 or single bytes.
    bool Utf8 = true;

    // Test seam (injected_failure.h): the output call after this many more
    // fails with OutputErrno.
    int FailOutputAfter = -1;
    int OutputErrno = 0;
};

// Scripted keys: each byte of text is one key.
void Type(Console& con, std::string_view text);

void ClearScreen(Console& con);
void MoveTo(Console& con, int column, int row);
void ClearToLineEnd(Console& con);
inline void SetBright(Console& con) { SetBright(con.Model); }
inline void SetDim(Console& con) { SetDim(con.Model); }
void WriteText(Console& con, std::string_view text);
// Cells, each with its own intensity; the intensity for text after them
// stays as it was.
void WriteCells(Console& con, std::span<const Cell> cells);
void NewLine(Console& con);
int ReadKey(Console& con);
std::string ReadLine(Console& con, std::size_t capacity);
// The most characters a typed line takes; further ones are neither echoed
// nor kept. A name takes as many characters, whatever their bytes.
inline constexpr std::size_t LineTaken = 126;
// The capacity every dialog reads its line with, the command line's too:
// more than a line takes, so nothing typed is cut.
inline constexpr std::size_t LineCapacity = 200;

// File names are kept as typed: UTF-8 in a UTF-8 locale, the bytes
// themselves in a single-byte one, whether or not code page 437 has the
// characters. ReadName reads one as ReadLine reads a line, but whole;
// WriteNamed writes text that holds one, showing its characters as typed.
std::string ReadName(Console& con);
void WriteNamed(Console& con, std::string_view text);
bool TypedIsUtf8(const Console& con);
// A name typed with bytes that are no character in the locale's UTF-8:
// what it holds is not what was typed, so no file is loaded or saved under it.
bool NameIsBroken(const Console& con, std::string_view name);

bool FailurePending(const Console& con);
// Takes up a signal that came while no key was awaited (during a save, say).
void CollectSignal(Console& con);
// Writes past a pending failure, for the message that ends the run; as
// WriteNamed, since it may name the file unsaved work went to.
void WriteDirect(Console& con, std::string_view text);
// Sends the model to the terminal, if there is one.
void Present(Console& con);
