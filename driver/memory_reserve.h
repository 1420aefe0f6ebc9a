// Memory held back, so that running out still leaves room to end cleanly:
// for the exception that says so, and for what a program does after it.
// Both programs hold it; it sits with the record they both keep.
#pragma once

#include <cstddef>

// Holds `bytes` back; when memory runs out, new gives them up once and
// throws std::bad_alloc. False when not even the reserve could be had.
bool HoldMemoryReserve(std::size_t bytes);
