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

// One past where they last differ, back to a column: `from` where they do
// not differ from there on.
template <class A, class B>
int LastDiffering(const A* a, const B* b, int from, int to) {
    static_assert(sizeof(A) == sizeof(B));
    while (to - 8 >= from && std::memcmp(a + to - 8, b + to - 8, 8 * sizeof *a) == 0) to -= 8;
    while (to - 4 >= from && std::memcmp(a + to - 4, b + to - 4, 4 * sizeof *a) == 0) to -= 4;
    while (to > from && SameBytes(a[to - 1], b[to - 1])) --to;
    return to;
}
