/*
 * Checks the lines BreakBetweenWords returns for a table of texts and widths, in UTF-8 and in
 * single bytes.
 */
#include "console/line_breaks.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* name;
    std::string text;
    std::size_t first, width;
    std::vector<std::string> lines;
    bool utf8 = true;
};

TEST(BreakBetweenWords, BreaksAtSpacesAndCutsOnlyWordsLongerThanALine) {
    // In "the rest of a row" 12 columns are left at first: "error 5" takes 7, and the next word of
    // 13 goes to a new line of 20. There "error)." would need 13 + 1 + 7 = 21 columns, one too
    // many, so it gets a third line.
    const Case cases[] = {
        {"fits", "ended by signal 15.", 20, 20, {"ended by signal 15."}},
        {"exactly", "ab cd", 5, 5, {"ab cd"}},
        {"at a space", "Unsaved changes are in /tmp/work.drv.save.", 22, 22,
         {"Unsaved changes are in", "/tmp/work.drv.save."}},
        {"the rest of a row", "error 5 (Input/output error).", 12, 20, {"error 5", "(Input/output", "error)."}},
        {"no room for the first word", "changes kept", 3, 10, {"", "changes", "kept"}},
        {"a word longer than a line", "in /a/very/long/name.save.", 10, 10, {"in", "/a/very/lo", "ng/name.sa", "ve."}},
        {"characters, not bytes", "caf\xc3\xa9 \xc3\xb8\xc3\xb8\xc3\xb8", 8, 8, {"caf\xc3\xa9 \xc3\xb8\xc3\xb8\xc3\xb8"}},
        {"cut between characters", "\xc3\xb8\xc3\xb8\xc3\xb8", 2, 2, {"\xc3\xb8\xc3\xb8", "\xc3\xb8"}},
        {"bytes in a single-byte locale", "caf\xc3\xa9 x", 5, 5, {"caf\xc3\xa9", "x"}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(BreakBetweenWords(c.text, c.first, c.width, c.utf8), c.lines) << c.name;
}

}  // namespace
