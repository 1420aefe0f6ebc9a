// Where two rows of cells first differ, from a column on.
#pragma once

#include <cstring>
#include <type_traits>

// Cells of two kinds of one size are compared as their bytes (a model cell
// with the word a terminal cell is kept as).
template <class A, class B>
bool SameBytes(const A& a, const B& b) {
    static_assert(sizeof(A) == sizeof(B));
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Compared eight cells at a time, then four: most of a changed row is not.
template <class A, class B>
int FirstDiffering(const A* a, const B* b, int from, int to) {
    static_assert(sizeof(A) == sizeof(B));
    static_assert(std::is_trivially_copyable_v<A> && std::has_unique_object_representations_v<A> &&
                      std::is_trivially_copyable_v<B> && std::has_unique_object_representations_v<B>,
                  "cells equal when their bytes are");
    while (from + 8 <= to && std::memcmp(a + from, b + from, 8 * sizeof *a) == 0) from += 8;
    while (from + 4 <= to && std::memcmp(a + from, b + from, 4 * sizeof *a) == 0) from += 4;
    while (from < to && SameBytes(a[from], b[from])) ++from;
    return from;
}
