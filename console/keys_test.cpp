#include "console/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Decodes the whole of `bytes`, as a terminal would send them at once.
std::vector<int> Decode(const std::string& bytes, bool utf8 = true,
                        KeySequences known = {{"\x1b[A", KeyOther}, {"\x1b[[A", KeyOther}, {"\x1bOM", '\r'}}) {
    KeyDecoder d{std::move(known), utf8};
    std::size_t at = 0;
    NextByte next = [&](bool) { return at < bytes.size() ? static_cast<unsigned char>(bytes[at++]) : -1; };
    UnreadByte unread = [&](int) { --at; };
    std::vector<int> keys;
    while (at < bytes.size()) keys.push_back(DecodeKey(d, next, unread));
    return keys;
}

struct Case {
    const char* name;
    std::string bytes;
    std::vector<int> keys;
};

class DecodeKeyTest : public testing::TestWithParam<Case> {};

TEST_P(DecodeKeyTest, GivesTheKeys) { EXPECT_EQ(Decode(GetParam().bytes), GetParam().keys); }

INSTANTIATE_TEST_SUITE_P(
    Keys, DecodeKeyTest,
    testing::Values(Case{"Plain", "aZ<", {'a', 'Z', '<'}}, Case{"Controls", "\r\x08\x7f\x03", {'\r', 8, 127, 3}},
                    Case{"EscapeAlone", "\x1b", {27}},
                    Case{"KnownSequence", "\x1b[Ax", {KeyOther, 'x'}},
                    Case{"KnownNonCsiSequence", "\x1b[[Ax", {KeyOther, 'x'}},
                    Case{"KeypadEnterIsEnter", "\x1bOM", {'\r'}},
                    Case{"UnknownCsiDiscardedWhole", "\x1b[1;5Px", {KeyOther, 'x'}},
                    Case{"UnknownTildeKey", "\x1b[15~y", {KeyOther, 'y'}},
                    Case{"UnknownSs3", "\x1bOPq", {KeyOther, 'q'}},
                    Case{"AltAndAKey", "\x1bxy", {KeyOther, 'y'}},
                    Case{"Cp437Upper", "\xc3\xa9\xc3\x9c", {0x82, 0x9A}},
                    Case{"BoxDrawing", "\xe2\x95\x90", {0xCD}},
                    Case{"OutsideCp437", "\xe2\x82\xac", {KeyOther}},
                    Case{"Cp437LowGlyphIsNotTaken", "\xe2\x98\xba", {KeyOther}},
                    Case{"BrokenUtf8KeepsTheNextKey", "\xc3x", {KeyOther, 'x'}},
                    Case{"BrokenCsiKeepsTheEnter", "\x1b[1\r", {KeyOther, '\r'}},
                    Case{"CsiBrokenByAnotherSequence", "\x1b[1\x1b[A", {KeyOther, KeyOther}}),
    [](const auto& p) { return p.param.name; });

TEST(DecodeKey, OutsideUtf8HighBytesAreNotCharacters) {
    EXPECT_EQ(Decode("\xe9" "a", false), (std::vector<int>{KeyOther, 'a'}));
}

TEST(DecodeKey, NoByteMeansNoKey) {
    KeyDecoder d;
    EXPECT_EQ(DecodeKey(d, [](bool) { return -1; }, [](int) {}), KeyNone);
}

}  // namespace
