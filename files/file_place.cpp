/*
 * Finds which file a name reaches: realpath resolves the path, and stat adds the device and inode.
 * If nothing is there, the links are followed one by one and the last part is joined to its
 * resolved folder, which gives the place a new file would take.
 */
#include "files/file_place.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

// The resolved path of a name, or empty with errno set.
std::string Resolved(const std::string& name) {
    char* path = realpath(name.c_str(), nullptr);
    if (path == nullptr) return {};
    std::string resolved = path;
    std::free(path);
    return resolved;
}

}  // namespace

FilePlace FileReached(const std::string& name) {
    FilePlace place;
    std::string path = Resolved(name);
    if (path.empty()) {
        place.Error = errno;
        if (place.Error != ENOENT) return place;
        std::string target = name;
        if (FollowLinks(target) != 0) return place;
        std::string folder = Resolved(FolderOf(target));
        // The root is turned into an empty string, so that "x" in it gives "/x" and not "//x".
        if (!folder.empty()) place.ToBe = (folder == "/" ? "" : folder) + "/" + BaseOf(target);
        return place;
    }
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        place.Path = path;
        place.Device = static_cast<std::uint64_t>(st.st_dev);
        place.Inode = static_cast<std::uint64_t>(st.st_ino);
    } else {
        place.Error = errno;
    }
    return place;
}

std::string FolderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int FollowLinks(std::string& path) {
    // The limit ends a circle of links, such as a to b and b to a.
    for (int hops = 0; hops < 40; ++hops) {
        char buf[PATH_MAX];
        ssize_t n = readlink(path.c_str(), buf, sizeof buf);
        if (n < 0) return 0;  // not a link (or not there): this is the file
        // readlink cuts a long target without an error, so a full buffer counts as cut.
        if (static_cast<std::size_t>(n) == sizeof buf) return ENAMETOOLONG;
        std::string link(buf, static_cast<std::size_t>(n));
        // A relative link starts from its own folder: /a/b leading to c/d gives /a/c/d.
        path = link[0] == '/' || path.find('/') == std::string::npos ? link : FolderOf(path) + "/" + link;
    }
    return ELOOP;
}
