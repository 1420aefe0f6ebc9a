// The line a dialog shows before it asks, when the typed text holds more
// than the value it stores: the person confirms what is kept.
#pragma once

#include <string>
#include <string_view>

// The first thing, by its place in the text, that a sequence read from it
// leaves out; empty when nothing is.
std::string SequenceLeftOut(std::string_view typed);
// The same for a description, which is stored as typed.
std::string DescriptionLeftOut(std::string_view typed);
