#include "testing/memory_limits.h"

#include <gtest/gtest-spi.h>

namespace {

// A program that works from 3,000 KiB and runs out of memory below that,
// on a machine whose kernel kills any program at exec below `dies` KiB
// and whose loader gives up with its status 127 below `silent` KiB; at
// `fault` KiB the program itself is killed unheard.
OutcomeAtLimit Machine(unsigned long dies, unsigned long silent, unsigned long fault = 0) {
    return [=](unsigned long kib, std::string& what) {
        what = std::to_string(kib) + " KiB";
        if (kib >= 3000) return LimitOutcome::Works;
        if (kib < dies || kib == fault) return LimitOutcome::KilledUnheard;
        if (kib < silent) return LimitOutcome::NotLoaded;
        return LimitOutcome::OutOfMemory;
    };
}

LoadsAtLimit LoadsFrom(unsigned long kib) {
    return [=](unsigned long limit) { return limit >= kib; };
}

TEST(LoaderGaveUp, TellsTheLoadersWordsFromTheProgramsOwn) {
    const struct {
        const char* errors;
        bool loader;
    } cases[] = {
        {"./prdriver: error while loading shared libraries: libm.so.6: failed to map segment from shared object\n", true},
        {"./prdriver: cannot allocate TLS data structures for initial thread\n", true},
        {"out of memory\n", true},  // libraries mapped, not relocated
        {"prdriver: out of memory\n", false},
        {"prconfig: out of memory\n", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(LoaderGaveUp(c.errors), c.loader) << c.errors;
}

TEST(OutOfMemorySearch, EndsWhereTheSystemCannotStartTheProgram) {
    // The loader's status 127 comes first, or never: the kill at exec ends it.
    ExpectOutOfMemoryBelowTheLeastThatWorks(LoadsFrom(512), Machine(256, 512));
    ExpectOutOfMemoryBelowTheLeastThatWorks(LoadsFrom(256), Machine(256, 0));
}

TEST(OutOfMemorySearch, ASilentKillWhereTheProgramLoadsIsAFault) {
    EXPECT_NONFATAL_FAILURE(ExpectOutOfMemoryBelowTheLeastThatWorks(LoadsFrom(256), Machine(256, 0, 2000)),
                            "at 2000 KiB, where the program loads, it was killed unheard");
}

// The loader of this very test program: it loads with room to spare, and
// not at all under a limit far below the size of its own libraries.
TEST(OutOfMemorySearch, LoadingOfARealProgram) {
    LoadsAtLimit loads = LoadingOf("/proc/self/exe");
    EXPECT_TRUE(loads(1024 * 1024));
    EXPECT_FALSE(loads(64));
}

}  // namespace
