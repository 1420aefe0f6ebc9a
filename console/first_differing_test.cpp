#include "console/first_differing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct Case {
    std::vector<int> differ;  // columns of b that differ from a
    int from, to, expected;
};

// Two rows of `size` cells, alike but at the case's columns, and what the
// search gives over the case's range.
template <class Search>
void Check(const Case& c, int size, Search search) {
    std::vector<std::uint32_t> a(static_cast<std::size_t>(size), 7), b = a;
    for (int x : c.differ) b[static_cast<std::size_t>(x)] = 8;
    EXPECT_EQ(search(a.data(), b.data(), c.from, c.to), c.expected) << "from " << c.from << " to " << c.to;
}

TEST(FirstDiffering, FindsTheFirstDifferenceFromTheColumnOnWithinTheRange) {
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
    for (const Case& c : cases) Check(c, 10, FirstDiffering<std::uint32_t, std::uint32_t>);
}

TEST(LastDiffering, FindsOnePastTheLastDifferenceBackToTheColumn) {
    const Case cases[] = {
        {{}, 0, 20, 0},         // none: the start of the range
        {{19}, 0, 20, 20},      // the very last
        {{11}, 0, 20, 12},      // past the first group of eight from the end
        {{3}, 0, 20, 4},        // in the head before the groups
        {{2, 15}, 0, 20, 16},   // the later of two
        {{15}, 0, 15, 0},       // one at the end is outside the range
        {{2}, 3, 20, 3},        // one before the start is passed over
        {{5}, 5, 5, 5},         // an empty range
        {{0, 1, 2}, 0, 20, 3},
    };
    for (const Case& c : cases) Check(c, 20, LastDiffering<std::uint32_t, std::uint32_t>);
}

}  // namespace
