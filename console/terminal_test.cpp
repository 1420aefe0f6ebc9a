#include "console/terminal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>

#include "console/terminal_input.h"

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

// A signal during the wait for keys closes standard input until the wait
// ends: the read that fails for it must not end the run as if the input had.
TEST(InputEnded, OnlyAtTheEndOfInputOrAnErrorOfItsOwn) {
    struct Case {
        ssize_t n;
        int error;
        bool woken;
        bool ended;
    };
    const Case cases[] = {
        {5, 0, false, false},     {5, 0, true, false},       // keys
        {0, 0, false, true},      {0, 0, true, true},        // the end of input
        {-1, EIO, false, true},   {-1, EBADF, false, true},  // input gone
        {-1, EBADF, true, false}, {-1, EIO, true, false},    // a signal's close
        {-1, EINTR, false, false}, {-1, EAGAIN, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InputEnded(c.n, c.error, c.woken), c.ended) << c.n << " " << c.error << " " << c.woken;
}

}  // namespace
