#include "files/file_place.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

FilePlace FileReached(const std::string& name) {
    FilePlace place;
    char* path = realpath(name.c_str(), nullptr);
    if (path == nullptr) {
        place.Error = errno;
        return place;
    }
    struct stat st {};
    if (stat(path, &st) == 0) {
        place.Path = path;
        place.Device = static_cast<std::uint64_t>(st.st_dev);
        place.Inode = static_cast<std::uint64_t>(st.st_ino);
    } else {
        place.Error = errno;
    }
    std::free(path);
    return place;
}
