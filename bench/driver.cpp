// Runs prconfig and the floor in a pseudo-terminal at 80 x 25 through the
// same scripted session, keeps each one's screen with libvterm, and reports
// output bytes against the changed-cell cost of the same screen changes,
// child CPU, system calls, start-up time and peak memory, side by side.
//
//   driver PRCONFIG FLOOR [--cycles N] [--rounds N] [--starts N]
//                         [--syscalls 0|1] [--trace N] [--pin CPU] [--gap US]
//
// --cycles: command cycles in a session (1000); --rounds: rounds of
// sessions (5), each prconfig then the floor with every answer sent at
// once, then both again typed, one key per write; --starts: extra starts
// of each for the start-up time (31); --syscalls 0: no strace pass;
// --trace: show the first N key groups' output bytes and screen changes;
// --pin: the children on that CPU and the driver on the next, so that both
// programs meet the same placement (-1, the default: where the system puts
// them). Most of either program's CPU is the kernel waking it for each key,
// and what that costs changes with where the two ends of the terminal run.
// --gap: each key group sent that many microseconds after the child was
// seen waiting (0, the default: at once). The driver's own work after each
// key (reading more output for prconfig than for the floor) otherwise
// leaves the programs idle for unequal times, and waking after a longer
// idle is charged more CPU.
//
// A key group (an answer, or one typed key) is taken once the screen shows
// where it leads (for prconfig the next prompt with the cursor after it
// once the answer is whole, for the floor the echo) and the child has read
// every key and waits in poll again; nothing is timed by sleeping.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/child.h"
#include "bench/folder.h"
#include "bench/report.h"
#include "bench/session.h"
#include "bench/screen_cost.h"
#include "bench/session_run.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: %s PRCONFIG FLOOR [--cycles N] [--rounds N] [--starts N] [--syscalls 0|1] "
                     "[--trace N] [--pin CPU] [--gap US]\n",
                     argv[0]);
        return 2;
    }
    std::string programs[2] = {argv[1], argv[2]};
    int cycles = 1000;
    int rounds = 5;
    int starts = 31;
    bool countSyscalls = true;
    int trace = 0;
    int pin = -1;
    int gap = 0;
    for (int i = 3; i + 1 < argc; i += 2) {
        std::string opt = argv[i];
        int value = std::atoi(argv[i + 1]);
        if (opt == "--cycles") cycles = std::max(10, value);
        else if (opt == "--rounds") rounds = std::max(1, value);
        else if (opt == "--starts") starts = std::max(1, value);
        else if (opt == "--syscalls") countSyscalls = value != 0;
        else if (opt == "--trace") trace = value;
        else if (opt == "--pin") pin = value;
        else if (opt == "--gap") gap = std::max(0, value);
        else Die("unknown option " + opt);
    }
    for (std::string& p : programs) {
        char real[PATH_MAX];
        if (access(p.c_str(), X_OK) != 0 || realpath(p.c_str(), real) == nullptr)
            Die(p + " is not an executable");
        p = real;  // the children start in the session's folder
    }
    signal(SIGPIPE, SIG_IGN);
    if (!PriceTerminal("xterm-256color")) Die("no xterm-256color description to price the changes by");
    if (pin >= 0) {
        if (!PinTo(pin + 1)) Die("cannot run on CPU " + std::to_string(pin + 1));
        PinChildrenTo(pin);
    }

    SetKeyGap(std::chrono::microseconds(gap));

    std::string folder = MakeFolder();
    // prconfig saves to the name it starts with; the floor to a name of its own.
    const std::string saved[2] = {folder + "/bench.prd", folder + "/floor.prd"};
    std::vector<Answer> session = MakeSession(cycles, saved[0]);
    auto run = [&](int p, Mix mix, bool traced) {
        unlink(saved[p].c_str());  // prconfig starts on a new file every time
        SessionResult r = RunSession(programs[p], p == 1, mix, traced, session, folder, trace);
        CheckSaved(saved[p], Who[p]);
        return r;
    };

    // The two alternate session by session, so that the load of a shared
    // machine falls on both alike.
    std::vector<SessionResult> runs[2][2];  // [mix][program]
    for (int round = 0; round < rounds; ++round)
        for (Mix mix : {Mix::AtOnce, Mix::Typed})
            for (int p = 0; p < 2; ++p) runs[static_cast<int>(mix)][p].push_back(run(p, mix, false));
    std::vector<double> startTimes[2];
    double startRss[2] = {0, 0};
    for (int s = 0; s < starts; ++s) {
        for (int p = 0; p < 2; ++p) {
            StartResult r = TimeStart(programs[p], p == 1, folder);
            startTimes[p].push_back(r.Seconds);
            startRss[p] = std::max(startRss[p], static_cast<double>(r.MaxRssKiB));
        }
    }
    SessionResult traced[2][2];
    bool tracedAll = countSyscalls;
    for (Mix mix : {Mix::AtOnce, Mix::Typed})
        for (int p = 0; p < 2 && tracedAll; ++p) {
            traced[static_cast<int>(mix)][p] = run(p, mix, true);
            tracedAll = traced[static_cast<int>(mix)][p].Traced;
        }
    RemoveFolder(folder);

    const SessionResult& pr = runs[0][0][0];
    std::printf("Session: %d command cycles (%zu answers, %ld keys), 80 x 25, TERM=xterm-256color, LC_ALL=C.UTF-8\n",
                cycles, session.size(), pr.Keys);
    std::printf("%d rounds, each: prconfig, the floor, answers at once; prconfig, the floor, typed.\n", rounds);
    if (pin >= 0) std::printf("Both programs on CPU %d, the driver on CPU %d.\n", pin, pin + 1);
    if (gap > 0) std::printf("Each key group sent %d us after its program was seen waiting.\n", gap);
    std::printf("CPU figures are medians over the rounds; the CPU ratio is the median of the rounds' ratios.\n");
    ReportMix("Answers at once (one write per answer)", cycles, runs[0]);
    ReportMix("Typed (one write per key, the screen settled after each)", cycles, runs[1]);
    ReportStarts(starts, startTimes, startRss, runs);

    if (tracedAll) ReportSyscalls(traced);
    else if (countSyscalls) std::printf("\nSystem calls not counted: strace is missing or may not trace here.\n");
    ReportKinds("answers at once", runs[0]);
    ReportKinds("typed", runs[1]);
    return 0;
}
