// A name told apart as one of this process's own descriptors by its
// spelling, and only while that descriptor is open.
#include "files/descriptor_name.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <string>

namespace {

std::optional<int> Number(std::string_view digits) {
    int n = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return n;
}

std::optional<int> Named(std::string_view name) {
    if (name == "/dev/stdin") return 0;
    if (name == "/dev/stdout") return 1;
    if (name == "/dev/stderr") return 2;
    for (std::string_view folder : {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/"})
        if (name.substr(0, folder.size()) == folder) return Number(name.substr(folder.size()));
    const std::string own = "/proc/" + std::to_string(getpid()) + "/fd/";
    if (name.substr(0, own.size()) == own) return Number(name.substr(own.size()));
    return std::nullopt;
}

}  // namespace

std::optional<int> DescriptorNamed(std::string_view name) {
    std::optional<int> fd = Named(name);
    if (fd && fcntl(*fd, F_GETFD) < 0) return std::nullopt;
    return fd;
}
