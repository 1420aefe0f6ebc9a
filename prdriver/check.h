// What in a driver file the editor would read other than as stored, or
// could not have made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "prdriver/driver_input.h"

// One sentence a problem. The record is looked at only when the file held
// one whole record.
std::vector<std::string> Problems(const DriverInput& input);
