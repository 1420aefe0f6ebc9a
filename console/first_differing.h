// Where two rows of cells first differ, from a column on.
#pragma once

#include <cstring>
#include <type_traits>

// Compared eight cells at a time, then four: most of a changed row is not.
template <class Cell>
int FirstDiffering(const Cell* a, const Cell* b, int from, int to) {
    static_assert(std::is_trivially_copyable_v<Cell> && std::has_unique_object_representations_v<Cell>,
                  "cells equal when their bytes are");
    while (from + 8 <= to && std::memcmp(a + from, b + from, 8 * sizeof *a) == 0) from += 8;
    while (from + 4 <= to && std::memcmp(a + from, b + from, 4 * sizeof *a) == 0) from += 4;
    while (from < to && a[from] == b[from]) ++from;
    return from;
}
