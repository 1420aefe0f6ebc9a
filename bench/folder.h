// The folder the sessions run in, and the one way out on a fault, which
// leaves no folder behind.
#pragma once

#include <string>

// The children end by themselves: our exit closes the pty, which hangs them up.
[[noreturn]] void Die(const std::string& message);

// A new folder in /tmp, removed again by Die until RemoveFolder has run.
std::string MakeFolder();
void RemoveFolder(const std::string& folder);

// Each session's saves must have left a whole record: a save that quietly
// failed would make that side's figures look cheap.
void CheckSaved(const std::string& file, const std::string& who);
