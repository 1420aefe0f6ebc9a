// What this run last read from or wrote to each file, so that a save never
// overwrites another writer's work without asking.
#pragma once

#include <string>

#include "driver/driver_file.h"
#include "editor/editor.h"
#include "files/file_place.h"

// Keeps where the name leads and what the file there holds after this run
// read or wrote it.
void Remember(Editor& ed, const std::string& name, const FileContent& content);
// The same after the editor's record was saved to a regular file; where
// the check just before the save found where the name leads, that is taken,
// and the file the save says it made; an empty place is found again.
void RememberSaved(Editor& ed, const std::string& name, const FilePlace& checked, const SavedFile& saved);

// Why a save under a name might lose what is there now.
enum class Meanwhile {
    Nothing,      // as this run left it, removed, or never read or written
    Changed,      // the same file holds other bytes
    Elsewhere,    // the name now leads to another file (a link swapped in or changed)
    Replaced,     // another file, with other bytes, was put in its place
    Unreachable,  // the way to it can no longer be followed (Error says why)
    Unreadable,   // it can no longer be read (Error says why)
};
struct FileCheck {
    Meanwhile What = Meanwhile::Nothing;
    int Error = 0;
};

// Whether the name, which leads to `now` (FileReached), leads to where it
// led when this run last loaded or saved it, and the file reached holds
// what it held then.
FileCheck CheckMeanwhile(const Editor& ed, const std::string& name, const FilePlace& now);
