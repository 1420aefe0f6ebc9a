// The driver display, rows 2 to 18, and the "/DISP" dialog that moves its
// window of entries. The display routines test nothing: a failure while
// drawing is held for the command loop's next test.
#pragma once

#include <cstdint>

#include "console/console.h"
#include "driver/driver_record.h"

struct Editor;

void ShowInit(Console& con, const DriverRecord& record);
void ShowFini(Console& con, const DriverRecord& record);
void ShowEntry(Console& con, const CodeEntry& entry, std::uint8_t c);
void ShowTitle(Console& con);
void ShowDriver(Console& con, const DriverRecord& record, std::uint16_t start);

void DisplayStartDialog(Editor& ed);
