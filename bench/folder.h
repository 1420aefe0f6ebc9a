// The folder the sessions run in, and the one way out on a fault, which
// leaves no folder behind.
#pragma once

#include <sys/types.h>

#include <string>

// Ends the children still running as well: a hang-up when our exit closes
// the pty ends only a child that still reads, and a fault is often a child
// that does not.
[[noreturn]] void Die(const std::string& message);
// The child is ended by Die until it has been reaped.
void EndOnDie(pid_t pid);
void Reaped(pid_t pid);

// A new folder in /tmp, removed again by Die until RemoveFolder has run.
std::string MakeFolder();
void RemoveFolder(const std::string& folder);

// Each session's saves must have left a whole record: a save that quietly
// failed would make that side's figures look cheap.
void CheckSaved(const std::string& file, const std::string& who);
