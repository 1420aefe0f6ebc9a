// The driver's report: medians over the rounds, ratios, and each target met
// or missed.
#include "bench/report.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

namespace {

// Takes its own copy, so sorting leaves the caller's rounds in the order they ran, which the
// pairing by index in ReportMix needs. An even count averages the middle two: 3, 1, 2, 10 sorts to
// 1, 2, 3, 10 and gives 2.5.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    // Must come before the indexing: with n at 0, n / 2 - 1 would wrap round to a huge index.
    if (v.empty()) return 0;
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

const char* Verdict(bool pass) { return pass ? "pass" : "MISS"; }

// What the terminal writer is held to, in bytes against the changed-cell
// cost and in CPU against the floor.
constexpr double BytesTarget = 1.1;
// ReportMix prints both limits as literal text in its target column, so a new value here has to be
// written there too.
constexpr double CpuTarget = 1.1;

// One mix's figures for one program.
struct Figures {
    // Points into the vector given to Summarize, so the figures must not outlive the runs.
    const SessionResult* First = nullptr;  // output is the same in every round
    double Cpu = 0;                        // medians over the rounds
    double User = 0;
    double System = 0;
    // The memory figures are the largest of any round, not medians.
    double Rss = 0;
    double Private = 0;
};

// Needs at least one run, since the first is read unconditionally; the driver keeps its rounds at
// 1 or more.
Figures Summarize(const std::vector<SessionResult>& runs) {
    std::vector<double> cpu, user, system;
    Figures f;
    f.First = &runs[0];
    for (const SessionResult& r : runs) {
        cpu.push_back(r.CpuSeconds);
        user.push_back(r.UserSeconds);
        system.push_back(r.SystemSeconds);
        f.Rss = std::max(f.Rss, static_cast<double>(r.MaxRssKiB));
        f.Private = std::max(f.Private, static_cast<double>(r.PrivateKiB));
        // Output figures are reported from the first run alone, so a run that differs is noted on
        // standard error and the report goes on.
        if (r.Bytes != runs[0].Bytes || r.Cost != runs[0].Cost)
            std::fprintf(stderr, "note: output differed between sessions (%ld vs %ld bytes)\n", r.Bytes,
                         runs[0].Bytes);
    }
    f.Cpu = Median(cpu);
    f.User = Median(user);
    f.System = Median(system);
    return f;
}

// Converts before dividing, so 11 over 10 gives 1.1 and not 1. A zero divisor gives 0 in place of
// infinity or NaN.
double Ratio(long a, long b) { return b ? static_cast<double>(a) / static_cast<double>(b) : 0.0; }

// The format must take exactly one double. Each figure becomes text first, so that rows of
// differing precision still line up in the same 14-character columns.
void Row(const char* name, double prconfig, double floor, const char* format) {
    char a[32], b[32];
    std::snprintf(a, sizeof a, format, prconfig);
    std::snprintf(b, sizeof b, format, floor);
    std::printf("%-34s %14s %14s\n", name, a, b);
}

}  // namespace

// Index 0 is prconfig and 1 the floor. Both need the same number of rounds in the same order,
// because round i of one is divided by round i of the other.
void ReportMix(const char* title, int cycles, const std::vector<SessionResult> (&runs)[2]) {
    Figures f[2] = {Summarize(runs[0]), Summarize(runs[1])};
    const SessionResult& pr = *f[0].First;
    const SessionResult& fl = *f[1].First;
    std::printf("\n%s: %ld key groups in the command cycles (%.2f per cycle)\n", title, pr.Groups,
                static_cast<double>(pr.Groups) / cycles);
    std::printf("%-34s %14s %14s   %-20s %s\n", "", "prconfig", "floor", "target", "prconfig");
    Row("output bytes / cycle", static_cast<double>(pr.CycleBytes) / cycles,
        static_cast<double>(fl.CycleBytes) / cycles, "%.1f");
    Row("changed-cell cost / cycle", static_cast<double>(pr.CycleCost) / cycles,
        static_cast<double>(fl.CycleCost) / cycles, "%.1f");
    // The limit is inclusive: 1,100 bytes against a cost of 1,000 gives 1.1 and passes.
    double ratio = Ratio(pr.CycleBytes, pr.CycleCost);
    double sessionRatio = Ratio(pr.Bytes, pr.Cost);
    std::printf("%-34s %14.3f %14.3f   %-20s %s\n", "bytes / cost, command cycles", ratio,
                Ratio(fl.CycleBytes, fl.CycleCost), "<= 1.1", Verdict(ratio <= BytesTarget));
    std::printf("%-34s %14.3f %14.3f   %-20s %s\n", "bytes / cost, whole session", sessionRatio,
                Ratio(fl.Bytes, fl.Cost), "<= 1.1", Verdict(sessionRatio <= BytesTarget));
    // Each round's prconfig and floor ran back to back, so their ratio
    // holds up better against the machine's load than two medians do.
    std::vector<double> ratios;
    // With prconfig at 2, 4, 3 s and the floor at 2, 2, 3 s the ratios are 1, 2, 1 and their
    // median is 1, while the medians 3 and 2 would give 1.5. The ratio shown can therefore differ
    // from that of the two CPU columns beside it.
    for (std::size_t i = 0; i < runs[0].size(); ++i) ratios.push_back(runs[0][i].CpuSeconds / runs[1][i].CpuSeconds);
    double cpuRatio = Median(ratios);
    std::printf("%-34s %14.1f %14.1f   %-20s %s (%.2fx; rounds %.2fx to %.2fx)\n", "CPU / cycle (us, user+sys)",
                f[0].Cpu / cycles * 1e6, f[1].Cpu / cycles * 1e6, "<= 1.1x floor", Verdict(cpuRatio <= CpuTarget),
                cpuRatio, *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
    // User and system medians are taken separately and may come from different rounds, so the two
    // rows need not add up to the CPU row.
    Row("  of it user, sampled (us)", f[0].User / cycles * 1e6, f[1].User / cycles * 1e6, "%.1f");
    Row("  of it system, sampled (us)", f[0].System / cycles * 1e6, f[1].System / cycles * 1e6, "%.1f");
    Row("CPU / key group (us)", f[0].Cpu / static_cast<double>(pr.Groups) * 1e6,
        f[1].Cpu / static_cast<double>(fl.Groups) * 1e6, "%.2f");
    Row("CPU, whole session (s)", f[0].Cpu, f[1].Cpu, "%.3f");
    Row("private memory at the quit (KiB)", f[0].Private, f[1].Private, "%.0f");
    Row("peak RSS (KiB)", f[0].Rss, f[1].Rss, "%.0f");
    for (int p = 0; p < 2; ++p) {
        std::printf("%s CPU of each round, user + sys (s):", p ? "  floor   " : "  prconfig");
        for (const SessionResult& r : runs[p]) std::printf("  %.3f + %.3f", r.UserSeconds, r.SystemSeconds);
        std::printf("\n");
    }
}

// The runs are indexed by mix, then program. Start-up compares the two medians, while memory takes
// the largest value seen.
void ReportStarts(int starts, const std::vector<double> (&startTimes)[2], const double (&startRss)[2],
                  const std::vector<SessionResult> (&runs)[2][2]) {
    double start[2] = {Median(startTimes[0]), Median(startTimes[1])};
    double startRatio = start[0] / start[1];
    double rss[2], own[2] = {0, 0};
    for (int p = 0; p < 2; ++p) {
        rss[p] = startRss[p];
        // Peak RSS begins at the extra starts' peak and may be raised by a session; private memory
        // comes from the sessions alone.
        for (const auto& mix : runs)
            for (const SessionResult& r : mix[p]) {
                rss[p] = std::max(rss[p], static_cast<double>(r.MaxRssKiB));
                own[p] = std::max(own[p], static_cast<double>(r.PrivateKiB));
            }
    }
    std::printf("\nBoth mixes, and %d extra starts of each:\n", starts);
    std::printf("%-34s %14.3f %14.3f   %-20s %s (%.2fx)\n", "start-up, fork to first byte (ms)", start[0] * 1e3,
                start[1] * 1e3, "<= 1.5x floor", Verdict(startRatio <= 1.5), startRatio);
    // An allowance in KiB, not a ratio: against a floor of 800, prconfig passes up to 1,824.
    std::printf("%-34s %14.0f %14.0f   %-20s %s (%+.0f KiB)\n", "private memory at the quit (KiB)", own[0],
                own[1], "<= floor + 1024 KiB", Verdict(own[0] <= own[1] + 1024), own[0] - own[1]);
    std::printf("%-34s %14.0f %14.0f\n", "peak RSS (KiB)", rss[0], rss[1]);
}

void ReportKinds(const char* title, const std::vector<SessionResult> (&runs)[2]) {
    for (int p = 0; p < 2; ++p) {
        std::printf("\n%s, %s, by kind of answer (whole session):\n", Who[p], title);
        std::printf("  %-28s %8s %12s %12s %8s\n", "answer", "count", "bytes", "cost", "ratio");
        // Only the first round is shown, not a sum or median over the rounds.
        for (const auto& [kind, t] : runs[p][0].ByKind)
            std::printf("  %-28s %8d %12ld %12ld %8.2f\n", KindName(kind), t.Answers, t.Bytes, t.Cost,
                        Ratio(t.Bytes, t.Cost));
    }
}

// The calls of each kind per key group, the busiest first; those too rare
// to show at three decimals are left out.
void ReportSyscalls(const SessionResult (&traced)[2][2]) {
    std::map<std::string, long> all;
    for (const auto& mix : traced)
        for (const SessionResult& r : mix)
            for (const auto& [name, n] : r.Syscalls) all[name] += n;
    std::vector<std::pair<long, std::string>> order;
    // Negated counts make the ascending sort put the busiest first: 500 and 20 become -500 and
    // -20. Equal counts fall in name order.
    for (const auto& [name, n] : all) order.push_back({-n, name});
    std::sort(order.begin(), order.end());
    // Added after the sort so that the total stays on the last row.
    order.push_back({0, "all"});
    std::printf("\nSystem calls per key group in the command cycles (strace -c -f attached for them alone):\n");
    std::printf("  %-20s %12s %12s %12s %12s\n", "", "at once:", "", "typed:", "");
    std::printf("  %-20s %12s %12s %12s %12s\n", "", Who[0], Who[1], Who[0], Who[1]);
    for (const auto& entry : order) {
        const std::string& name = entry.second;
        double rate[4];
        double most = 0;
        int column = 0;
        for (const auto& mix : traced) {
            for (const SessionResult& r : mix) {
                long n = 0;
                for (const auto& [call, count] : r.Syscalls)
                    if (call == name || name == "all") n += count;
                // Columns fill in the order of the loops, mix then program, which the two heading
                // lines above must match. Dividing by each run's own groups keeps runs of
                // different lengths comparable.
                rate[column] = static_cast<double>(n) / static_cast<double>(r.Groups);
                most = std::max(most, rate[column++]);
            }
        }
        // The highest of the four rates decides, so a call that only one program makes often still
        // gets its row. At 0.0003 in every column it would print as 0.000 throughout.
        if (most < 0.0005) continue;
        std::printf("  %-20s %12.3f %12.3f %12.3f %12.3f\n", name.c_str(), rate[0], rate[1], rate[2], rate[3]);
    }
}
