// Any input as text for reading, git's textconv above all: a driver as
// show writes it, anything else with a note line that says what it is and
// its bytes in the code notation, so that a diff still shows what changed.
#pragma once

#include <string>

#include "driver/driver_file.h"

// Bytes shown a line; a line says at which byte it starts.
constexpr std::size_t BytesPerLine = 32;

std::string TextconvText(const InputStart& start);
