// The code notation in which byte sequences are typed and shown: a
// character stands for its own byte, <n> for the byte of decimal value n.
#pragma once

#include <cstdint>
#include <string_view>

#include "driver/driver_record.h"

struct Console;

ByteSeq ParseCodes(std::string_view text);
bool IsLiteralByte(std::uint8_t byte);
// Writes the byte at the cursor: a literal bright, a code dim; leaves the
// intensity dim.
void ShowCode(Console& con, std::uint8_t byte);
