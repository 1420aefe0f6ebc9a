// System-call counting: strace -c attached to a child for its command cycles
// alone. It slows the child down, so it runs in sessions of its own that are
// never timed.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>

struct Tracer {
    pid_t Pid = -1;
    std::string Summary;  // strace's table, in the session's folder
};

// False when strace is missing or may not trace here.
bool Attach(Tracer& t, pid_t child, const std::string& folder);

// Detaches strace and reads its counts, by system call.
std::map<std::string, long> Detach(Tracer& t);
