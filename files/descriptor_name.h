// Names through which a process reaches its own open descriptors.
#pragma once

#include <optional>
#include <string_view>

// The descriptor that `name` reaches if it names one of this process's
// open descriptors (/dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N,
// /proc/self/fd/N, /proc/PID/fd/N with this process's PID); such a target
// is written through, never replaced, so that >> appends and a pipe is fed.
std::optional<int> DescriptorNamed(std::string_view name);
