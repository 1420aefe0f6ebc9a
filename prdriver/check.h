// What in a driver file the editor would read other than as stored, or
// could not have made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/driver_record.h"

// One sentence a problem. The record is looked at only when the file held
// one whole record (size at least 21,740).
std::vector<std::string> Problems(const DriverRecord& record, std::uint64_t size);

// 21740 as "21,740".
std::string WithCommas(std::uint64_t n);
