#include "console/keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A few of xterm's keys, its mouse prefix among them.
const char* XtermKey(const char* name) {
    static const std::pair<const char*, const char*> keys[] = {
        {"key_up", "\x1bOA"}, {"key_enter", "\x1bOM"}, {"key_f1", "\x1bOP"},
        {"key_backspace", "\x7f"}, {"key_mouse", "\x1b[<"},
    };
    for (const auto& [n, value] : keys)
        if (std::strcmp(n, name) == 0) return value;
    return nullptr;
}

// Decodes the whole of `bytes`, as a terminal would send them at once.
std::vector<int> Decode(const std::string& bytes, bool utf8 = true) {
    KeyDecoder d;
    EXPECT_TRUE(StartKeyDecoder(d, utf8, XtermKey));
    std::size_t at = 0;
    NextByte next = [&](bool) { return at < bytes.size() ? static_cast<unsigned char>(bytes[at++]) : -1; };
    std::vector<int> keys;
    for (int key; (key = DecodeKey(d, next)) != KeyNone;) keys.push_back(key);
    return keys;
}

struct Case {
    const char* name;
    std::string bytes;
    std::vector<int> keys;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DecodeKeyTest : public testing::TestWithParam<Case> {};

TEST_P(DecodeKeyTest, GivesTheKeys) { EXPECT_EQ(Decode(GetParam().bytes), GetParam().keys); }

INSTANTIATE_TEST_SUITE_P(
    Keys, DecodeKeyTest,
    testing::Values(
        Case{"Plain", "aZ<", {'a', 'Z', '<'}},
        Case{"ControlsAsBytes", "\r\n\t\x03\x1a\x01\x1c", {'\r', '\n', '\t', 3, 26, 1, 0x1C}},
        Case{"BothBackspaces", "\x08\x7f", {8, 127}},
        Case{"EscapeAlone", "\x1b", {27}},
        Case{"TerminfoKey", "\x1bOAx", {KeyOther, 'x'}},
        Case{"KeypadEnterIsEnter", "\x1bOM", {'\r'}},
        Case{"ArrowsAndFunctionKeys", "\x1b[A\x1b[1;5C\x1b[15~\x1bOPx", {KeyOther, KeyOther, KeyOther, KeyOther, 'x'}},
        Case{"AltAndAKey", "\x1bxy", {KeyOther, 'y'}},
        Case{"EscapeThenASequence", "\x1b\x1b[Ax", {27, KeyOther, 'x'}},
        Case{"KeyEncodingsInCsiTypeNothing", "\x1b[97u\x1b[27;1;97~\x1b[99;5u\x1b[13ux",
             {KeyOther, 'x'}},
        Case{"Cp437Characters", "\xc3\xa9\xc3\x9c\xe2\x95\x90", {0x82, 0x9A, 0xCD}},
        Case{"CharactersCodePage437Lacks", "\xc3\xb8\xe2\x82\xac\xe2\x98\xba",
             {KeyTyped(U'ø'), KeyTyped(U'€'), KeyTyped(U'☺')}},
        Case{"BrokenUtf8KeepsTheNextKey", "\xc3x", {KeyOther, 'x'}},
        Case{"StrayContinuationBytesAreNoC1", "\x9b%P\x9b" "2Jx\xe2\x82\xac", {KeyOther, '%', 'P', KeyOther, '2', 'J', 'x', KeyTyped(U'€')}},
        // Sequences a key breaks off: the key stays.
        Case{"CsiBrokenByEnter", "\x1b[1\r", {KeyOther, '\r'}},
        Case{"CsiBrokenByAnotherSequence", "\x1b[1\x1b[Ax", {KeyOther, 'x'}},
        Case{"CsiCutShortByCan", "\x1b[12\x18x", {'x'}},
        Case{"AltAndBracketAlone", "\x1b[", {KeyOther}},
        // Control sequences and strings: none of them is typed.
        Case{"CsiWithParametersAndIntermediates", "a\x1b[?2004;1$yb\x1b[1 qc\x1b[>1;2;3;4;5;6;7;8;9;10zd",
             {'a', 'b', 'c', 'd'}},
        Case{"C1CsiAsUtf8", "\xc2\x9b" "2Jx", {'x'}},
        Case{"Ss3", "\x1bOqx", {KeyOther, 'x'}},
        Case{"Ss3BrokenByEnter", "\x1bO\rx", {KeyOther, '\r', 'x'}},
        Case{"C1Ss3AsUtf8", "\xc2\x8fPx", {KeyOther, 'x'}},
        Case{"OscEndedByBel", "\x1b]0;T\x07x", {'x'}},
        Case{"OscEndedBySt", "\x1b]11;rgb:0000/0000/0000\x1b\\x", {'x'}},
        Case{"OscEndedByC1StAsUtf8", "\xc2\x9d" "0;caf\xc3\xa9\xc2\x9cx", {'x'}},
        Case{"OscWithUtf8Title", "\x1b]2;\xe2\x82\xac\xc3\xa9\x07x", {'x'}},
        Case{"Dcs", "\x1bP1$r0m\x1b\\x", {'x'}},
        Case{"Apc", "\x1b_Gi=1;OK\x1b\\x", {'x'}},
        Case{"Pm", "\x1b^private\x1b\\x", {'x'}},
        Case{"Sos", "\x1bXstring\x1b\\x", {'x'}},
        Case{"DcsCutShortByCan", "\x1bP12\x18x", {'x'}},
        Case{"ApcCutShortBySub", "\x1b_ab\x1ax", {'x'}},
        Case{"BelDoesNotEndDcs", "\x1bPa\x07" "b\x1b\\x", {'x'}},
        Case{"EscapeInAStringBeginsANewSequence", "\x1b]0;T\x1b[Ax", {KeyOther, 'x'}},
        Case{"X10Mouse", "\x1b[M !!x\x1b[M\xff\xc2\x9by\x1b[M\x1b\x1b\x1bz", {'x', 'y', 'z'}},
        Case{"X10MouseCutShort", "\x1b[M !", {KeyOther}},
        Case{"SgrMouseDespiteTheTerminfoPrefix", "\x1b[<0;5;5Mx\x1b[<0;5;5my", {'x', 'y'}},
        Case{"UrxvtMouse", "\x1b[32;5;5Mx", {'x'}},
        Case{"FocusInAndOut", "\x1b[Ix\x1b[Oy", {'x', 'y'}},
        Case{"DeviceAttributeReplies", "\x1b[?1;2cx\x1b[>41;330;0cy", {'x', 'y'}},
        Case{"CursorPositionReplies", "\x1b[12;40Rx\x1b[?12;40Ry", {'x', 'y'}},
        Case{"PasteMarkersDiscardedPasteTyped", "\x1b[200~ab c\x1b[201~x", {'a', 'b', ' ', 'c', 'x'}}),
    [](const auto& p) { return p.param.name; });

TEST(DecodeKey, SingleByteLocale) {
    // Bytes above ASCII are taken as they are; C1 bytes are controls.
    EXPECT_EQ(Decode("\xe9" "a\xf8", false), (std::vector<int>{KeyTyped(0xE9), 'a', KeyTyped(0xF8)}));
    EXPECT_EQ(Decode("\x9b" "2Jx\x9d" "0;T\x9cy\x90q\x9cz\x9f" "a\x9c!", false),
              (std::vector<int>{'x', 'y', 'z', '!'}));
}

TEST(DecodeKey, NoByteMeansNoKey) { EXPECT_TRUE(Decode("").empty()); }

// A sequence split across reads is still one sequence, as long as the rest
// comes within the escape delay.
TEST(DecodeKey, WaitsOnlyWhileASequenceIsOpen) {
    KeyDecoder d;
    ASSERT_TRUE(StartKeyDecoder(d, true, nullptr));
    std::vector<bool> waits;
    std::string bytes = "a\x1b]0;T\x07" "b";
    std::size_t at = 0;
    NextByte next = [&](bool wait) {
        waits.push_back(wait);
        return at < bytes.size() ? static_cast<unsigned char>(bytes[at++]) : -1;
    };
    EXPECT_EQ(DecodeKey(d, next), 'a');
    EXPECT_EQ(DecodeKey(d, next), 'b');
    EXPECT_EQ(waits, (std::vector<bool>{true, true, false, false, false, false, false, true}));
    EXPECT_EQ(EscapeDelay(d), 50);
}

}  // namespace
