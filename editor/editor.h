// The editor: the screens and dialogs through which a person changes a
// driver file, on console/ (the screen and the keys), driver/ (the record
// and its file) and files/ (where a name leads). main.cpp alone also starts
// and stops the terminal and its signals. A new command is a line in the
// table in command_loop.cpp and a dialog of its own, built of the tested
// steps of dialog_steps.h. This header: the state of one run, and the
// entry that runs it.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "console/console.h"
#include "driver/driver_file.h"
#include "driver/driver_record.h"

// What a file held when this run last loaded or saved it, and which file
// it was.
struct KnownFile {
    FileContent Content;
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
};

struct Editor {
    explicit Editor(Console& con) : Con(con) {}

    Console& Con;
    DriverRecord Driver{};
    std::string DriverFileName;  // as typed at start-up; empty for a new driver
    std::uint16_t DisplayStart = 0;
    bool QuitRequested = false;
    std::string CommandLine;
    ByteSeq CodeChoice{};
    ByteSeq ParseResult{};
    // The record as last loaded or saved, to tell whether work would be lost.
    DriverRecord Stored{};
    // What each file this run loaded or saved held then, by the file the
    // name reached, to tell whether another writer has changed it since.
    std::map<std::string, KnownFile> Known;
    // The file each name this run loaded or saved reached then, by the name
    // as typed, to tell whether it leads elsewhere now.
    std::map<std::string, std::string> LedTo;
};

struct RunOutcome {
    int Status = 0;
    int Signal = 0;  // non-zero: the program must end by this signal
    // Said on the terminal once it is given back, below the last screen,
    // where the terminal wraps it at its own width.
    std::string Farewell;
};

// Start-up and the command loop, until quitting is confirmed or a failure
// or signal ends the run.
RunOutcome RunEditor(Editor& ed);

void StartUp(Editor& ed);
void CommandLoop(Editor& ed);
