// Where a name leads: the file it reaches, with every symbolic link, "."
// and ".." resolved, so that two spellings of one file compare equal, and
// which file that is, so that one put in its place does not.
#pragma once

#include <cstdint>
#include <string>

struct FilePlace {
    std::string Path;  // empty when it is not reached, Error saying why
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    int Error = 0;
};
FilePlace FileReached(const std::string& name);
