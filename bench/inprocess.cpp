// In-process figures: reading a typed line, drawing a full window into the
// screen model, and a save and a load of the record. After the usual table
// it prints each figure's wall and CPU time as measured: absolute times
// differ too much between machines for a fixed bound to mean anything.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "console/console.h"
#include "driver/code_notation.h"
#include "driver/driver_file.h"
#include "driver/driver_record.h"
#include "editor/display.h"

namespace {

// A 200-character line as people type printer sequences: codes, literal
// runs, a rejected code and an unclosed one at the end.
std::string TypedLine() {
    std::string line;
    const char* const parts[] = {"<27>(s16.67H", "<27>&l1O", "<13><10>", "ABCdef", "<300>", "<0>", "x>y", "<255>"};
    for (int i = 0; line.size() < 200; ++i) line += parts[i % 8];
    line.resize(199);
    line += '<';
    return line;
}

void BM_ParseCodes(benchmark::State& state) {
    const std::string line = TypedLine();
    for (auto _ : state) {
        ByteSeq seq = ParseCodes(line);
        benchmark::DoNotOptimize(seq);
    }
    state.SetLabel(std::to_string(line.size()) + " chars");
}
BENCHMARK(BM_ParseCodes);

// Six defined entries with 40-byte sequences each, the window full.
// typical: escape sequences, a row each; codes: every byte a code, so each
// line runs over three rows (the longest a line can be).
DriverRecord FullWindow(bool allCodes) {
    DriverRecord record;
    ClearDriver(record);
    Assign(record.Description, std::string_view("Bench printer with a description of some length"));
    std::vector<std::uint8_t> seq;
    const std::string esc = "\x1b(s16.67H\x1b&l1O\x1b(10U\x1b&k2G\x1b*p0x0Y\x1b";
    for (int i = 0; i < 40; ++i)
        seq.push_back(allCodes ? std::uint8_t{200} : static_cast<std::uint8_t>(esc[static_cast<std::size_t>(i) % esc.size()]));
    Assign(record.Init.BeginSeq, seq);
    Assign(record.Fini.BeginSeq, seq);
    for (int c : {27, 65, 66, 97, 128, 200}) {
        CodeEntry& e = record.Codes[c];
        SetMark(e, static_cast<std::uint16_t>(c));
        Assign(e.BeginSeq, seq);
        Assign(e.EndSeq, seq);
    }
    return record;
}

void BM_ShowDriver(benchmark::State& state) {
    const DriverRecord record = FullWindow(state.range(0) != 0);
    Console con;
    for (auto _ : state) {
        ShowDriver(con, record, 0);
        benchmark::DoNotOptimize(con.Model);
    }
    state.SetLabel(state.range(0) ? "codes" : "typical");
}
BENCHMARK(BM_ShowDriver)->Arg(0)->Arg(1);

std::string gFolder;

std::string Folder() {
    if (gFolder.empty()) {
        char templ[] = "/tmp/prconfig-inprocess.XXXXXX";
        if (mkdtemp(templ) == nullptr) std::abort();
        gFolder = templ;
    }
    return gFolder;
}

void BM_SaveDriver(benchmark::State& state) {
    const DriverRecord record = FullWindow(false);
    const std::string name = Folder() + "/save.prd";
    for (auto _ : state) {
        FileResult r = SaveDriver(record, name);
        if (!r.Succeeded()) state.SkipWithError("save failed");
    }
    unlink(name.c_str());
}
BENCHMARK(BM_SaveDriver)->Unit(benchmark::kMicrosecond);

void BM_LoadDriver(benchmark::State& state) {
    const std::string name = Folder() + "/load.prd";
    if (!SaveDriver(FullWindow(false), name).Succeeded()) {
        state.SkipWithError("save failed");
        return;
    }
    DriverRecord record;
    for (auto _ : state) {
        FileResult r = LoadDriver(record, name);
        if (!r.Succeeded()) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(record);
    }
    unlink(name.c_str());
}
BENCHMARK(BM_LoadDriver)->Unit(benchmark::kMicrosecond);

// Keeps each run's time per iteration in nanoseconds, as well as showing it.
class Recorder : public benchmark::ConsoleReporter {
public:
    explicit Recorder(OutputOptions options) : ConsoleReporter(options) {}
    std::map<std::string, std::pair<double, double>> Nanoseconds;  // CPU, wall
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
            double scale = 1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit);
            Nanoseconds[r.benchmark_name()] = {r.GetAdjustedCPUTime() * scale, r.GetAdjustedRealTime() * scale};
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Recorder recorder(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                            : benchmark::ConsoleReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks(&recorder);
    benchmark::Shutdown();
    if (!gFolder.empty()) rmdir(gFolder.c_str());

    struct Shown {
        const char* Name;
        const char* Label;
    };
    const Shown shown[] = {
        {"BM_ParseCodes", "ParseCodes, 200-char line"},
        {"BM_ShowDriver/0", "ShowDriver, full window (typical)"},
        {"BM_ShowDriver/1", "ShowDriver, full window (all codes)"},
        {"BM_SaveDriver", "SaveDriver (with fsync)"},
        {"BM_LoadDriver", "LoadDriver"},
    };
    std::printf("\n%-38s %14s %14s\n", "", "wall", "CPU");
    for (const Shown& b : shown) {
        auto it = recorder.Nanoseconds.find(b.Name);
        if (it == recorder.Nanoseconds.end()) continue;
        auto [cpu, wall] = it->second;
        std::printf("%-38s %11.3f us %11.3f us\n", b.Label, wall / 1e3, cpu / 1e3);
    }
    return 0;
}
