// Counting a child's system calls with strace, attached and detached around
// the part of the session that is counted.
#include "bench/syscall_count.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "bench/folder.h"

namespace {

// Returns 0 if the status file cannot be opened, the same value the kernel reports for a process
// that nobody traces.
pid_t TracerOf(pid_t pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (f == nullptr) return 0;
    char line[256];
    long tracer = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "TracerPid: %ld", &tracer) == 1) break;
    std::fclose(f);
    return static_cast<pid_t>(tracer);
}

}  // namespace

bool Attach(Tracer& t, pid_t child, const std::string& folder) {
    t.Summary = folder + "/strace.txt";
    std::string target = std::to_string(child);
    t.Pid = fork();
    if (t.Pid < 0) Die(std::string("fork: ") + std::strerror(errno));
    if (t.Pid == 0) {
        // The two columns chosen here, calls and then name, are what Detach scans for, so both
        // must change together.
        execlp("strace", "strace", "-f", "-qq", "-c", "-U", "calls,name", "-o", t.Summary.c_str(), "-p",
               target.c_str(), static_cast<char*>(nullptr));
        // Reached only if strace could not be started. Plain exit would flush the parent's copied
        // output buffers a second time.
        _exit(127);
    }
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < limit) {
        // Waiting until the kernel names strace as the tracer means no keys are sent before
        // counting has begun.
        if (TracerOf(child) == t.Pid) return true;
        int status = 0;
        if (waitpid(t.Pid, &status, WNOHANG) == t.Pid) break;
        usleep(1000);
    }
    if (kill(t.Pid, SIGKILL) == 0) waitpid(t.Pid, nullptr, 0);
    t.Pid = -1;
    return false;
}

std::map<std::string, long> Detach(Tracer& t) {
    // On SIGINT strace lets go of the child and writes its table. The wait must come before the
    // file is read, or the table may be incomplete.
    kill(t.Pid, SIGINT);
    waitpid(t.Pid, nullptr, 0);
    t.Pid = -1;
    std::map<std::string, long> calls;
    FILE* f = std::fopen(t.Summary.c_str(), "r");
    if (f == nullptr) Die("strace left no summary");
    char line[256];
    char name[128];
    long n = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "%ld %127s", &n, name) == 2 && std::strcmp(name, "total") != 0) calls[name] = n;
    std::fclose(f);
    unlink(t.Summary.c_str());
    return calls;
}
