#include "files/file_place.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>

namespace {

// An absolute name with no ".", ".." or empty part: where no part of it is
// a link, it is where it leads.
bool LooksResolved(std::string_view name) {
    if (name.size() < 2 || name[0] != '/' || name.back() == '/') return false;
    for (std::size_t at = 1; at <= name.size();) {
        std::size_t end = name.find('/', at);
        if (end == std::string_view::npos) end = name.size();
        std::string_view part = name.substr(at, end - at);
        if (part.empty() || part == "." || part == "..") return false;
        at = end + 1;
    }
    return true;
}

// A resolved-looking name is checked for links in one walk, where the
// system can: following it link by link costs a look-up a part, and a
// save asks it every time. False where a link, the name's absence or
// anything else needs the long way.
bool ReachedAsIs(const std::string& name, FilePlace& place) {
    if (!LooksResolved(name)) return false;
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    long fd = syscall(SYS_openat2, AT_FDCWD, name.c_str(), &how, sizeof how);
    if (fd < 0) return false;
    struct stat st {};
    bool known = fstat(static_cast<int>(fd), &st) == 0;
    close(static_cast<int>(fd));
    if (!known) return false;
    place.Path = name;
    place.Device = static_cast<std::uint64_t>(st.st_dev);
    place.Inode = static_cast<std::uint64_t>(st.st_ino);
    return true;
}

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
    if (ReachedAsIs(name, place)) return place;
    std::string path = Resolved(name);
    if (path.empty()) {
        place.Error = errno;
        if (place.Error != ENOENT) return place;
        std::string target = name;
        if (FollowLinks(target) != 0) return place;
        std::string folder = Resolved(FolderOf(target));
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
