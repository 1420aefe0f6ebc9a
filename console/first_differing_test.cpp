#include "console/first_differing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(FirstDiffering, FindsTheFirstDifferenceFromTheColumnOnWithinTheRange) {
    struct Case {
        std::vector<int> differ;  // columns of b that differ from a
        int from, to, expected;
    };
    const Case cases[] = {
        {{}, 0, 10, 10},          // none: the end of the range
        {{0}, 0, 10, 0},
        {{3}, 0, 10, 3},          // within the first group of four
        {{4}, 0, 10, 4},          // the first of the second group
        {{9}, 0, 10, 9},          // in the tail past the last group
        {{2, 7}, 3, 10, 7},       // a difference before the start is passed over
        {{7}, 3, 7, 7},           // one at the end is outside the range
        {{5}, 5, 5, 5},           // an empty range
        {{1, 2, 3}, 2, 10, 2},
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> a(10, 7), b(10, 7);
        for (int x : c.differ) b[static_cast<std::size_t>(x)] = 8;
        EXPECT_EQ(FirstDiffering(a.data(), b.data(), c.from, c.to), c.expected)
            << "from " << c.from << " to " << c.to;
    }
}

}  // namespace
