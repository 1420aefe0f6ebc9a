// In-process figures of prdriver: show and build of one driver, a typical
// one and one whose every field is full and odd.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "prdriver/text_form.h"

namespace {

DriverRecord Typical() {
    DriverRecord r;
    ClearDriver(r);
    Assign(r.Description, "Nine-pin dot matrix with graphics");
    Assign(r.Init.BeginSeq, "\x1b@\x1bx1");
    Assign(r.Fini.BeginSeq, "\x0c");
    for (int c = 128; c < 176; ++c) {
        // Seven bytes for each code. Code 128 gets 11 and 32 in the middle; a multiple of 13, such
        // as 130, gets a zero byte there, so the length must come from the string, not from a
        // terminator.
        std::string seq = "\x1bR";
        seq += static_cast<char>(c % 13);
        seq += static_cast<char>(c - 96);
        seq += "\x1bR";
        seq += '\0';
        Assign(r.Codes[c].BeginSeq, seq);
        SetMark(r.Codes[c], static_cast<std::uint16_t>(c));
    }
    // Split in two because a hex escape takes in every hex digit that follows, and E is one.
    Assign(r.Codes[27].BeginSeq, "\x1b" "E");
    SetMark(r.Codes[27], 27);
    return r;
}

DriverRecord AllOdd() {
    DriverRecord r;
    auto* bytes = reinterpret_cast<std::uint8_t*>(&r);
    // The fixed seed gives the same bytes on every run with the same C library, so runs stay
    // comparable.
    std::srand(1);
    for (std::size_t i = 0; i < sizeof r; ++i) bytes[i] = static_cast<std::uint8_t>(std::rand());
    return r;
}

DriverRecord Fixture(int which) { return which == 0 ? Typical() : AllOdd(); }

void BM_ShowText(benchmark::State& state) {
    const DriverRecord r = Fixture(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = ShowText(r);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetLabel(std::to_string(bytes) + " bytes of text");
}
BENCHMARK(BM_ShowText)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The text is made outside the timed loop. BuildText has to accept what ShowText writes even for
// the random record; an error stops the benchmark with its message.
void BM_BuildText(benchmark::State& state) {
    const std::string text = ShowText(Fixture(static_cast<int>(state.range(0))));
    DriverRecord r;
    for (auto _ : state) {
        auto error = BuildText(text, r);
        if (error) state.SkipWithError(error->Message.c_str());
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_BuildText)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
