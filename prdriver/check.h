// What in a driver file the editor would read other than as stored, or
// could not have made; and, told apart, what the editor does make but
// does not show.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "prdriver/driver_input.h"

struct Finding {
    std::string Text;  // one sentence
    bool Note = false;  // made by the editor's own dialogs: no problem
};

// The record is looked at only when the file held one whole record.
std::vector<Finding> Findings(const DriverInput& input);
