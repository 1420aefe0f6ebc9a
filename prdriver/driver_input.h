// A driver file as prdriver reads it: one record and a bounded tail past
// it, so that an endless or huge input ends at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "driver/driver_file.h"
#include "driver/driver_record.h"

// Enough of what follows the record to show what was appended to a driver.
constexpr std::size_t TailBound = 64 * 1024;

struct DriverInput {
    FileResult Result;  // of opening and reading; a short input is no failure here
    InputStart Start;   // at most one record and TailBound bytes
    DriverRecord Record{};
    bool Whole() const { return Start.Bytes.size() >= DriverRecordSize; }
    // The bytes read past the record, and whether more follow them.
    std::string_view Tail() const;
    bool More() const { return !Start.SizeKnown || Start.Size > Start.Bytes.size(); }
};

// "-" is standard input, else the named file opened for reading; -1 with
// errno when it cannot be opened.
int OpenInput(const std::string& name);
DriverInput ReadInput(const std::string& name);

// 21740 as "21,740".
std::string WithCommas(std::uint64_t n);
// "1 byte", "21,800 bytes", or "more than 87,276 bytes" where the length is
// not known.
std::string LengthInWords(const InputStart& start);
std::string BytesInWords(std::uint64_t n);
// The same of what follows the record: "none" where nothing does.
std::string TailInWords(const DriverInput& in);
