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
    // Where a file made under the name would be, when no file is there
    // (Error ENOENT) but its folder is: a link that leads to no file yet
    // still leads somewhere.
    std::string ToBe;
};
FilePlace FileReached(const std::string& name);

std::string FolderOf(const std::string& path);
std::string BaseOf(const std::string& path);

// The file a name stands for once symbolic links are followed, so that a
// save replaces the file a link points to and keeps the link.
// 0 or the system's error number.
int FollowLinks(std::string& path);
