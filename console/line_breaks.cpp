/*
 * Fills lines greedily: the text is taken word by word, each word's columns are counted, and a new
 * line begins when the word and the space before it exceed the room left.
 */
#include "console/line_breaks.h"

#include <algorithm>

#include "console/utf8.h"

namespace {

// The bytes of the first `columns` characters of text.
std::size_t BytesOf(std::string_view text, std::size_t columns, bool utf8) {
    std::size_t at = 0;
    for (; at < text.size() && columns > 0; --columns) {
        if (utf8)
            NextUtf8(text, at);
        else
            ++at;
    }
    return at;
}

std::size_t Columns(std::string_view text, bool utf8) {
    if (!utf8) return text.size();
    std::size_t n = 0;
    for (std::size_t at = 0; at < text.size(); ++n) NextUtf8(text, at);
    return n;
}

}  // namespace

std::vector<std::string> BreakBetweenWords(std::string_view text, std::size_t first, std::size_t width, bool utf8) {
    if (width == 0) return {std::string(text)};
    std::vector<std::string> lines(1);
    std::size_t room = std::min(first, width);
    std::size_t used = 0;
    auto nextLine = [&] {
        lines.emplace_back();
        room = width;
        used = 0;
    };
    // The <= lets an empty text, or the end after a trailing space, count as one empty word.
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = std::min(text.find(' ', at), text.size());
        std::string_view word = text.substr(at, end - at);
        at = end + 1;
        std::size_t columns = Columns(word, utf8);
        // With room 5, "ab" and "cd" need 2 + 1 + 2 and share a line. On an empty line only a
        // shortened first line is given up.
        if (used > 0 ? used + 1 + columns > room : columns > room && room < width) nextLine();
        if (used > 0) {
            lines.back() += ' ';
            ++used;
        }
        // Reached only with used at 0 and room at the full width, so each pass cuts at least one
        // column.
        while (columns > room - used) {
            std::size_t cut = BytesOf(word, room - used, utf8);
            lines.back() += word.substr(0, cut);
            columns -= room - used;
            word.remove_prefix(cut);
            nextLine();
        }
        lines.back() += word;
        used += columns;
    }
    return lines;
}
