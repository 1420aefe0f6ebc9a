// A name told apart as one of this process's own descriptors: however it
// is spelt (extra slashes, "." and "..", links of any kind on the way), it
// leads through /proc/PID/fd/N of this process, and only while N is open.
#include "files/descriptor_name.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <charconv>
#include <deque>
#include <string>

namespace {

std::optional<int> Number(std::string_view digits) {
    int n = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return n;
}

// /proc/PID/fd/N or /proc/PID/task/TID/fd/N, PID being this process.
std::optional<int> OwnDescriptorPath(std::string_view path) {
    const std::string own = "/proc/" + std::to_string(getpid()) + "/";
    if (path.substr(0, own.size()) != own) return std::nullopt;
    path.remove_prefix(own.size());
    if (path.substr(0, 5) == "task/") {
        std::size_t slash = path.find('/', 5);
        if (slash == std::string_view::npos || !Number(path.substr(5, slash - 5))) return std::nullopt;
        path.remove_prefix(slash + 1);
    }
    if (path.substr(0, 3) != "fd/") return std::nullopt;
    return Number(path.substr(3));
}

void PushFront(std::deque<std::string>& parts, std::string_view path) {
    std::deque<std::string> split;
    for (std::size_t at = 0; at <= path.size();) {
        std::size_t slash = path.find('/', at);
        if (slash == std::string_view::npos) slash = path.size();
        split.emplace_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    parts.insert(parts.begin(), split.begin(), split.end());
}

// Walks the name as the system would, one part at a time, following links,
// but stops at the link /proc gives for a descriptor, which leads to the
// open file itself (a pipe, a file opened for appending) and not to a name.
std::optional<int> Named(std::string_view name) {
    std::string done;
    if (name.empty() || name[0] != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd) == nullptr) return std::nullopt;
        done = cwd[1] == '\0' ? "" : cwd;
    }
    std::deque<std::string> parts;
    PushFront(parts, name);
    for (int links = 0; !parts.empty();) {
        std::string part = std::move(parts.front());
        parts.pop_front();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            done.erase(done.empty() ? 0 : done.rfind('/'));
            continue;
        }
        std::string path = done + "/" + part;
        if (std::optional<int> fd = OwnDescriptorPath(path)) {
            bool last = true;
            for (const std::string& rest : parts) last = last && (rest.empty() || rest == ".");
            return last ? fd : std::nullopt;
        }
        char target[PATH_MAX];
        ssize_t n = readlink(path.c_str(), target, sizeof target);
        if (n < 0 || static_cast<std::size_t>(n) == sizeof target) {
            done = path;
            continue;
        }
        if (++links > 40) return std::nullopt;
        std::string_view link(target, static_cast<std::size_t>(n));
        if (link[0] == '/') done.clear();
        PushFront(parts, link);
    }
    return std::nullopt;
}

}  // namespace

std::optional<int> DescriptorNamed(std::string_view name) {
    std::optional<int> fd = Named(name);
    if (fd && fcntl(*fd, F_GETFD) < 0) return std::nullopt;
    return fd;
}
