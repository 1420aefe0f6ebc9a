/*
 * Checks that BrightFor takes bold, or else the first attribute in its order of preference, from a
 * set of capability names, and that BrightNotice has something to say just where none was found.
 */
#include "console/terminal.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(BrightFor, TakesBoldElseTheNearestAttributeTheTerminalHas) {
    struct Case {
        std::set<std::string> caps;
        BrightAs bright;
    };
    const Case cases[] = {
        {{"bold", "smso", "rev", "smul"}, BrightAs::Bold},
        {{"sgr", "smul"}, BrightAs::Bold},
        {{"smso", "rev", "smul"}, BrightAs::Standout},
        {{"rev", "smul", "blink"}, BrightAs::Reverse},
        {{"smul", "dim"}, BrightAs::Underline},
        {{"dim", "blink", "cup"}, BrightAs::Nothing},
    };
    for (const Case& c : cases) {
        Terminal t;
        t.Bright = BrightFor([&](const char* cap) { return c.caps.contains(cap); });
        // The failure message reads the set's first name, so no case may have an empty set.
        EXPECT_EQ(t.Bright, c.bright) << *c.caps.begin();
        EXPECT_EQ(BrightNotice(t).empty(), c.bright != BrightAs::Nothing);
    }
}

}  // namespace
