// Loading and saving the driver file: exactly the record's bytes, saved
// through files/replace_file.h; what a file held, to tell a change; and the
// bounded read of the start of any input that prdriver shows.
#pragma once

#include <cstdint>
#include <string>

#include "driver/driver_record.h"
#include "files/replace_file.h"

// Error numbers of the driver file, beside the system's own and
// ErrorShortWrite (the record could not be stored whole).
constexpr int ErrorShortFile = 100;   // the file holds less than one record
constexpr int ErrorCannotOpen = 103;  // the file could not be opened or read

// A name is used as typed; a longer one is refused, never cut.
constexpr std::size_t MaxFileName = 79;

struct FileResult {
    int Number = 0;         // 0 on success
    int SystemError = 0;    // what the system said, where Number is one of ours
    bool Terminal = false;  // refused because the name is a terminal (a save's Number ErrorIsTerminal, a load's 103)
    bool Succeeded() const { return Number == 0; }
};

// What a file held when this run last read or wrote it, to tell whether
// another writer has changed it since: its length and its first record.
// Bytes past the first record are never loaded, and a save drops them.
struct FileContent {
    bool Regular = false;  // a device or pipe takes bytes but holds none
    std::uint64_t Size = 0;
    DriverRecord First{};
};

// Reads the first record of the file, opened for reading only. On failure
// the record is left as it was; on success `content`, if given, gets what
// the file held.
FileResult LoadDriver(DriverRecord& record, const std::string& name, FileContent* content = nullptr);

// The first bytes of an input and its length, which is known for a
// regular file (from its size, without reading it) and for one read to its
// end; otherwise it is only known to be more than Size.
struct InputStart {
    std::string Bytes;
    std::uint64_t Size = 0;
    bool SizeKnown = true;
};

// Reads at most `bound` bytes from an open file, which may be a pipe that
// makes the caller wait; an endless input ends there.
FileResult ReadInputStart(int fd, std::size_t bound, InputStart& start);

// Where a save left the record: whether the name is a regular file that
// now holds it (a device or pipe holds none), and which file that is where
// a new one was put in the old one's place (0 where it was written in place).
struct SavedFile {
    bool Holds = false;
    std::uint64_t Device = 0, Inode = 0;
};

// Writes the record as ReplaceFile does, so that a failure leaves the old
// file as it was. On success `saved`, if given, says where it went.
FileResult SaveDriver(const DriverRecord& record, const std::string& name, SavedFile* saved = nullptr);

// Whether the file holds now what `then` says it held, read without
// waiting; of a device or pipe nothing is read, as that would take bytes
// meant for someone else.
FileResult StillHolds(const std::string& name, const FileContent& then, bool& same);

// Writes the record through CreateNewFile: synced, to a new file (mode 0600)
// under a name that must not be taken yet (EEXIST). Makes only
// async-signal-safe calls, so that a crash handler may use it.
FileResult CreateDriver(const DriverRecord& record, const char* name);

// The reason for a failure in words.
std::string Reason(const FileResult& result);
