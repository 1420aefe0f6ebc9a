// What this run last read from or wrote to each file, so that a save never
// overwrites another writer's work without asking.
#pragma once

#include <string>

#include "driver/driver_file.h"
#include "editor/editor.h"

// Keeps what the file the name reaches holds after this run read or wrote it.
void Remember(Editor& ed, const std::string& name, const FileContent& content);

// True when the name reaches a file this run read or wrote and the file
// holds other bytes now, or can no longer be read to tell. A file removed
// meanwhile has nothing to lose.
bool ChangedMeanwhile(const Editor& ed, const std::string& name);
