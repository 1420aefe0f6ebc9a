// Loading and saving the driver file: exactly the record's bytes.
#pragma once

#include <cerrno>
#include <cstdint>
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
    int Number = 0;         // 0 on success
    int SystemError = 0;    // what the system said, where Number is one of ours
    bool Terminal = false;  // refused because the name is a terminal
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

bool SameContent(const FileContent& a, const FileContent& b);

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

// Writes the record from where an open file stands.
FileResult WriteDriver(int fd, const DriverRecord& record);

// Writes the record so that a failure leaves the old file as it was. A new
// file is written beside it and renamed over it; a file a new one may not
// replace (hard links, another owner) is overwritten in place with a backup
// beside it, and only where nothing can be created beside it is it simply
// overwritten. Permission bits and symbolic links are kept.
// On success `content`, if given, gets what the file now holds.
FileResult SaveDriver(const DriverRecord& record, const std::string& name, FileContent* content = nullptr);
// The same save for a name of any length.
FileResult ReplaceDriver(const DriverRecord& record, const std::string& name);

// What the file holds now, read without waiting; of a device or pipe
// nothing is read, as that would take bytes meant for someone else.
FileResult ReadContent(const std::string& name, FileContent& content);

// Where a name leads: the file it reaches, with every symbolic link, "."
// and ".." resolved, so that two spellings of one file compare equal, and
// which file that is, so that one put in its place does not.
struct FilePlace {
    std::string Path;  // empty when it is not reached, Error saying why
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    int Error = 0;
};
FilePlace FileReached(const std::string& name);

// Writes the record, synced, to a new file (mode 0600) under a name that
// must not be taken yet (EEXIST); removes what it made on failure. Makes
// only async-signal-safe calls, so that a crash handler may use it.
FileResult CreateDriver(const DriverRecord& record, const char* name);

// Asked when a signal interrupts a save's write, and each time before a save
// waits for a device or pipe to take more; true gives the save up with
// EINTR, as a failed write: a temp file is removed and the old file left as
// it was (a device or pipe keeps what it already took).
void AbandonSavesWhen(bool (*signalPending)());

// Removes the file a save in progress has made beside its target, if there
// is one whose loss costs nothing: the new record not yet renamed into
// place, or a copy of the old file not yet needed. A copy kept while the old
// file is being overwritten stays. Async-signal-safe, for the handler of a
// signal that ends the program.
void RemoveSaveTemp();

// The reason for a failure in words.
std::string Reason(const FileResult& result);
