// Test support for out-of-memory tests: runs a program under ever smaller
// address-space limits.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

enum class LimitOutcome { Works, OutOfMemory, NotLoaded, Other };

// What the program did under a limit of `kib` KiB; `what` says it in words.
using OutcomeAtLimit = std::function<LimitOutcome(unsigned long kib, std::string& what)>;

// Finds the least limit (to within 16 KiB) at which the program works, then
// steps down from there to where the dynamic loader gives up: every limit
// between must end as out of memory, and there must be some.
inline void ExpectOutOfMemoryBelowTheLeastThatWorks(const OutcomeAtLimit& outcomeAt) {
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
        EXPECT_NE(outcome, LimitOutcome::Other) << "at " << limit << " KiB: " << what;
        if (outcome == LimitOutcome::OutOfMemory) ++outOfMemory;
    }
    EXPECT_GT(outOfMemory, 0);
}
