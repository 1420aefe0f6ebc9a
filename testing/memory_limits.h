// Test support for out-of-memory tests: runs a program under ever smaller
// address-space limits.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

// KilledUnheard: ended by a signal with nothing said, as a program does
// that the system cannot even start (below some limit the kernel kills it
// at exec, before the dynamic loader can say a word).
enum class LimitOutcome { Works, OutOfMemory, NotLoaded, KilledUnheard, Other };

// What the program did under a limit of `kib` KiB; `what` says it in words.
using OutcomeAtLimit = std::function<LimitOutcome(unsigned long kib, std::string& what)>;
// Whether the system can load the program and its libraries under a limit
// of `kib` KiB, none of the program's own code run.
using LoadsAtLimit = std::function<bool(unsigned long kib)>;

// Whether standard error holds the dynamic loader's word that it gave up
// before the program ran (with its status, 127). With the libraries mapped
// but too little left to relocate them, its word is a bare "out of memory";
// the programs' own always starts with their name.
inline bool LoaderGaveUp(const std::string& errors) {
    return errors.find("error while loading shared libraries") != std::string::npos ||
           errors.find("cannot allocate TLS data structures") != std::string::npos || errors == "out of memory\n";
}

// The dynamic loader's own answer: it maps the program and every library
// it links, then ends without running them.
inline LoadsAtLimit LoadingOf(const std::string& program) {
    return [program](unsigned long kib) {
        std::vector<std::string> env{"LD_TRACE_LOADED_OBJECTS=1"};
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        const rlim_t bytes = static_cast<rlim_t>(kib) << 10;
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
            rlimit limit{bytes, bytes};
            setrlimit(RLIMIT_AS, &limit);
            execle(program.c_str(), program.c_str(), static_cast<char*>(nullptr), envp.data());
            _exit(126);
        }
        int status = 0;
        while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
}

// Finds the least limit (to within 16 KiB) at which the program works, then
// steps down from there to where the system can no longer start it (the
// loader's status 127, or a silent kill where loading alone fails too):
// every limit between must end as out of memory, and there must be some.
inline void ExpectOutOfMemoryBelowTheLeastThatWorks(const LoadsAtLimit& loads, const OutcomeAtLimit& outcomeAt) {
    constexpr unsigned long Step = 16;
    std::string what;
    unsigned long low = 1024, high = 1024 * 1024;
    ASSERT_EQ(outcomeAt(high, what), LimitOutcome::Works) << what;
    while (high - low > Step) {
        unsigned long middle = (low + high) / 2 / Step * Step;
        (outcomeAt(middle, what) == LimitOutcome::Works ? high : low) = middle;
    }
    int outOfMemory = 0;
    for (unsigned long limit = high - Step;; limit -= Step) {
        ASSERT_GT(limit, Step);
        LimitOutcome outcome = outcomeAt(limit, what);
        if (outcome == LimitOutcome::NotLoaded) break;
        if (outcome == LimitOutcome::KilledUnheard && !loads(limit)) break;
        if (outcome == LimitOutcome::Other) ADD_FAILURE() << "at " << limit << " KiB: " << what;
        if (outcome == LimitOutcome::KilledUnheard)
            ADD_FAILURE() << "at " << limit << " KiB, where the program loads, it was killed unheard: " << what;
        if (outcome == LimitOutcome::OutOfMemory) ++outOfMemory;
    }
    EXPECT_GT(outOfMemory, 0);
}
