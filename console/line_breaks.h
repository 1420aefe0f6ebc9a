// Breaking a message into lines between its words, so that a long one
// never splits a word (a file name, a number) across rows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Lines of at most `width` columns, the first with only `first` columns
// left; a word longer than a whole line is cut where the line ends. A
// character is one column: a UTF-8 one, or a byte where `utf8` is false.
// The first line is empty when not even the first word fits in it.
std::vector<std::string> BreakBetweenWords(std::string_view text, std::size_t first, std::size_t width, bool utf8);
