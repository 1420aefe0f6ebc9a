// A driver as text: one field a line in record order, KEY: VALUE, values in
// the code notation, so that a diff of two drivers reads like the edit
// that made it. The text names every byte of the record, so building it
// again gives back the same 21,740 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/driver_record.h"

// The first line. A later format raises the number and still reads this one.
constexpr int TextFormat = 1;
constexpr std::string_view TextHeader = "prdriver driver text, format 1";

struct TextLine {
    std::uint32_t Order;  // the field's place in the record; lines come in this order
    std::string Text;     // without the line end
};

// The lines after the header.
std::vector<TextLine> TextLines(const DriverRecord& record);

// The whole text, every line ended by a newline.
std::string ShowText(const DriverRecord& record);

struct TextError {
    std::size_t Line = 0;    // from 1
    std::size_t Column = 0;  // from 1, in bytes
    std::string Message;
};

// No text that show writes comes near this (a record of nothing but odd
// bytes is some 125 KB); a longer one is not a driver text, and build stops
// reading there rather than take in an endless input.
constexpr std::size_t MaxTextSize = 1 << 20;

// Reads a whole text into record; on an error the record is left as it was.
std::optional<TextError> BuildText(std::string_view text, DriverRecord& record);

// An entry's byte as a key: its command form, with the characters the text
// itself uses (space, "#", ":", "<", ">") as codes.
std::string EntryKey(std::uint8_t byte);
