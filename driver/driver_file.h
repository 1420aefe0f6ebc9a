// Loading and saving the driver file: exactly the record's bytes.
#pragma once

#include <cerrno>
#include <string>

#include "driver/driver_record.h"

// Error numbers of the driver file, beside the system's own.
constexpr int ErrorShortFile = 100;   // the file holds less than one record
constexpr int ErrorShortWrite = 101;  // the record could not be stored whole
constexpr int ErrorCannotOpen = 103;  // the file could not be opened or read

// A name is used as typed; a longer one is refused, never cut.
constexpr std::size_t MaxFileName = 79;

// A save to a terminal is refused: the record's bytes would reach the
// user's own screen as control sequences.
constexpr int ErrorIsTerminal = EPERM;

struct FileResult {
    int Number = 0;       // 0 on success
    int SystemError = 0;  // what the system said, where Number is one of ours
    bool Terminal = false;  // refused because the name is a terminal
    bool Succeeded() const { return Number == 0; }
};

// Reads the first record of the file, opened for reading only. On failure
// the record is left as it was.
FileResult LoadDriver(DriverRecord& record, const std::string& name);

// Writes the record so that a failure leaves the old file as it was. A new
// file is written beside it and renamed over it; a file a new one may not
// replace (hard links, another owner) is overwritten in place with a backup
// beside it, and only where nothing can be created beside it is it simply
// overwritten. Permission bits and symbolic links are kept.
FileResult SaveDriver(const DriverRecord& record, const std::string& name);

// Writes the record, synced, to a new file (mode 0600) under a name that
// must not be taken yet (EEXIST); removes what it made on failure.
FileResult CreateDriver(const DriverRecord& record, const std::string& name);

// The reason for a failure in words.
std::string Reason(const FileResult& result);
