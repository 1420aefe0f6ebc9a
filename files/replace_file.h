// files/: how bytes reach a file and where a name leads, knowing nothing
// of what the bytes are; the lowest floor, which any other may use.
//
// Bytes written over a file so that a failure never loses the old ones: a
// new file beside it, synced and renamed over it, or the file overwritten in
// place behind a backup; a pipe written without blocking, a terminal
// refused, symbolic links followed. Its signal-safe part, at the end, is
// what a handler may call.
#pragma once

#include <cerrno>
#include <cstdint>
#include <span>
#include <string>

using ByteSpan = std::span<const std::uint8_t>;

// Beside the system's error numbers: the bytes could not be stored whole.
constexpr int ErrorShortWrite = 101;

// A terminal is refused: bytes meant for a file would reach the user's own
// screen as control sequences.
constexpr int ErrorIsTerminal = EPERM;

// What a write came to.
struct Written {
    int Error = 0;          // 0, the system's error number or ErrorShortWrite
    bool Terminal = false;  // refused, with ErrorIsTerminal, as the name is a terminal
    bool Regular = true;    // false where a device or pipe took the bytes, holding none
    // The file now under the name where a new one was put there: the one
    // this save made. 0 where the file was written in place.
    std::uint64_t Device = 0, Inode = 0;
    bool Succeeded() const { return Error == 0; }
};

// Writes the bytes from where an open file stands.
// 0, the system's error number or ErrorShortWrite.
int WriteWhole(int fd, ByteSpan bytes);

// Writes the bytes so that a failure leaves the old file as it was. A new
// file is written beside it and renamed over it; a file a new one may not
// replace (hard links, another owner) is overwritten in place with a backup
// beside it, and only where nothing can be created beside it is it simply
// overwritten. Permission bits and symbolic links are kept; a name of any
// length is taken.
Written ReplaceFile(const std::string& name, ByteSpan bytes);

// Asked when a signal interrupts a save's write, and each time before a save
// waits for a device or pipe to take more; true gives the save up with
// EINTR, as a failed write: a temp file is removed and the old file left as
// it was (a device or pipe keeps what it already took).
void AbandonSavesWhen(bool (*signalPending)());

// The reason for a failure in words.
std::string WriteReason(const Written& result);

// ---- Signal-safe: async-signal-safe calls alone, no allocation -------------

// Writes the bytes, synced, to a new file (mode 0600) under a name that must
// not be taken yet (EEXIST); removes what it made on failure. 0 or the
// error, as WriteWhole gives it.
int CreateNewFile(const char* name, ByteSpan bytes);

// Removes the file a save in progress has made beside its target, if there
// is one whose loss costs nothing: the new bytes not yet renamed into place,
// or a copy of the old file not yet needed. A copy kept while the old file
// is being overwritten stays. For the handler of a signal that ends the
// program.
void RemoveSaveTemp();
