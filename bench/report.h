// The driver's tables: each mix side by side with its targets, the starts,
// the system calls per key group, and the output by kind of answer.
#pragma once

#include <vector>

#include "bench/session_run.h"

// runs[program]: one mix's sessions, one a round.
void ReportMix(const char* title, int cycles, const std::vector<SessionResult> (&runs)[2]);

// startTimes[program] of the extra starts, startRss[program] their peak;
// runs[mix][program] add their own peaks and memory at the quit.
void ReportStarts(int starts, const std::vector<double> (&startTimes)[2], const double (&startRss)[2],
                  const std::vector<SessionResult> (&runs)[2][2]);

// traced[mix][program]: the sessions run under strace.
void ReportSyscalls(const SessionResult (&traced)[2][2]);

void ReportKinds(const char* title, const std::vector<SessionResult> (&runs)[2]);
