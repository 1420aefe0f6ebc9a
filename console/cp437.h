// Code page 437: the character set in which the editor shows and takes
// bytes above ASCII and below the space.
#pragma once

#include <cstdint>

char32_t Cp437Glyph(std::uint8_t byte);
// The byte a typed character stands for: printable ASCII as itself,
// code page 437's upper half as 128 to 255; -1 for anything else.
int Cp437Byte(char32_t glyph);
