// One program through one session, or through one more start, measured:
// output bytes against the changed-cell cost, by kind of answer, CPU,
// memory, and the command cycles' system calls when asked.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "bench/session.h"

// The two programs, prconfig first, as figures and messages name them.
inline constexpr const char* Who[2] = {"prconfig", "floor"};

// How the keys go: each answer in one write, or one key per write with
// the screen settled after each, as a person types.
enum class Mix { AtOnce, Typed };

struct KindTotals {
    long Bytes = 0;
    long Cost = 0;
    int Answers = 0;
};

struct SessionResult {
    long Bytes = 0;         // the whole session
    long Cost = 0;
    long CycleBytes = 0;    // the command cycles alone
    long CycleCost = 0;
    long Groups = 0;        // writes of keys in the command cycles
    long Keys = 0;
    double CpuSeconds = 0;
    double UserSeconds = 0;
    double SystemSeconds = 0;
    double StartUpSeconds = 0;
    long MaxRssKiB = 0;
    long PrivateKiB = 0;    // just before the quit
    std::map<Kind, KindTotals> ByKind;
    bool Traced = false;
    std::map<std::string, long> Syscalls;  // in the command cycles, when Traced
};

// shownGroups: the first key groups whose output bytes and screen changes
// are printed in full.
SessionResult RunSession(const std::string& program, bool isFloor, Mix mix, bool countSyscalls,
                         const std::vector<Answer>& session, const std::string& folder, int shownGroups);

struct StartResult {
    double Seconds;
    long MaxRssKiB;
};

// One more start: fork to first output, then input ends.
StartResult TimeStart(const std::string& program, bool isFloor, const std::string& folder);
