/*
 * Runs DecodeKey over scripted bytes and compares the keys it returns with the expected list.
 * Decode hands over a string without a pause, while DecodeSplit plays chunks against the waits the
 * decoder asks for, so a silence is arithmetic and no test sleeps. Both set up a fresh KeyDecoder
 * per call and read until KeyNone. The tables cover UTF-8 and single-byte input, key strings that
 * clash with the framing, and those the terminal database lists for several terminals.
 */
#include "console/keys.h"

#include <gtest/gtest.h>
#include <ncursesw/curses.h>
#include <ncursesw/term.h>
#include <unistd.h>

#include <cctype>
#include <string>
#include <vector>

#include "console/terminal.h"

namespace {

// A few of xterm's keys, its mouse prefix among them.
const KeyStrings XtermKeys = {
    {"key_up", "\x1bOA"}, {"key_enter", "\x1bOM"}, {"key_f1", "\x1bOP"},
    {"key_backspace", "\x7f"}, {"key_mouse", "\x1b[<"},
};

// Decodes the whole of `bytes`, as a terminal would send them at once.
std::vector<int> Decode(const std::string& bytes, bool utf8 = true, const KeyStrings& terminal = XtermKeys) {
    KeyDecoder d;
    EXPECT_TRUE(StartKeyDecoder(d, utf8, terminal));
    std::size_t at = 0;
    // The wait is ignored: once the bytes run out each call answers -1, so a lone ESC or an
    // unfinished sequence at the end is settled at once. Without the cast, a byte 0xFF in a signed
    // char would read as -1, the sign for no byte.
    NextByte next = [&](Wait) { return at < bytes.size() ? static_cast<unsigned char>(bytes[at++]) : -1; };
    std::vector<int> keys;
    // KeyNone ends the list and is not part of it, so a decoder that gave it too early would show
    // up as missing keys.
    for (int key; (key = DecodeKey(d, next)) != KeyNone;) keys.push_back(key);
    return keys;
}

// In the parameterized suite the name becomes part of the test's name, so there it must be unique
// and hold only letters, digits and underscores. The bytes come from string literals, which end at
// the first zero byte, so no case can hold one.
struct Case {
    const char* name;
    std::string bytes;
    std::vector<int> keys;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the struct's
// raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DecodeKeyTest : public testing::TestWithParam<Case> {};

TEST_P(DecodeKeyTest, GivesTheKeys) { EXPECT_EQ(Decode(GetParam().bytes), GetParam().keys); }

// A hex escape swallows every hex digit after it, so a literal is split where one follows: "\x9b"
// "2Jx" is 0x9B and then 2. In X10Mouse three bytes after ESC [ M belong to the report whatever
// they are, even 0xFF, half a character or ESC, which leaves x, y and z.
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
        // No Alt key: ESC before a byte that begins no sequence is Escape.
        Case{"EscapeThenACharacter", "\x1bxy\x1b/DISP\r", {27, 'x', 'y', 27, '/', 'D', 'I', 'S', 'P', '\r'}},
        Case{"EscapeThenAControlOrUtf8", "\x1b\r\x1b\x03\x1b\xc3\xa9\x1b\xe2\x82\xac", {27, '\r', 27, 3, 27, 0x82, 27, KeyTyped(U'€')}},
        Case{"EscapeThenASequence", "\x1b\x1b[Ax", {27, KeyOther, 'x'}},
        Case{"KeyEncodingsInCsiTypeNothing", "\x1b[97u\x1b[27;1;97~\x1b[99;5u\x1b[13ux",
             {KeyOther, 'x'}},
        Case{"Cp437Characters", "\xc3\xa9\xc3\x9c\xe2\x95\x90", {0x82, 0x9A, 0xCD}},
        Case{"CharactersCodePage437Lacks", "\xc3\xb8\xe2\x82\xac\xe2\x98\xba",
             {KeyTyped(U'ø'), KeyTyped(U'€'), KeyTyped(U'☺')}},
        // Typed as such, not broken input: a name keeps it.
        Case{"AReplacementCharacterTyped", "a\xef\xbf\xbd", {'a', KeyTyped(U'\uFFFD')}},
        Case{"BrokenUtf8KeepsTheNextKey", "\xc3x\x1b\xff", {KeyBroken, 'x', 27, KeyBroken}},
        Case{"StrayContinuationBytesAreNoC1", "\x9b%P\x9b" "2Jx\xe2\x82\xac", {KeyBroken, '%', 'P', KeyBroken, '2', 'J', 'x', KeyTyped(U'€')}},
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
        Case{"StringCutShortByEscapeAndCan", "\x1b]0;T\x1b\x18x", {'x'}},
        // An Escape typed ahead that opens a string costs the rest of the line.
        Case{"CarriageReturnEndsAStringAsEnter", "\x1b]abc\rx\x1bPq\x1b\r", {'\r', 'x', 27, '\r'}},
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
    // Here 0x9B, 0x9D, 0x90 and 0x9F open a CSI, OSC, DCS and APC as single bytes, and 0x9C ends
    // the last three. In UTF-8 a lone 0x9B is KeyBroken instead, and the control must come as 0xC2
    // 0x9B.
    EXPECT_EQ(Decode("\x9b" "2Jx\x9d" "0;T\x9cy\x90q\x9cz\x9f" "a\x9c!", false),
              (std::vector<int>{'x', 'y', 'z', '!'}));
}

// Key strings the framing alone would cut wrongly: a second [, an
// intermediate byte as the last, the X10 mouse prefix.
const KeyStrings OddKeys = {{"key_f1", "\x1b[[A"}, {"key_sdc", "\x1b[3$"}, {"key_f2", "\x1b[M"}};

// Bytes held back as a possible key string must reach the framing once they turn out to be none.
// ESC [ 3 $ is a key here, but ESC [ 3 ; 1 $ y only shares its start and is a reply that types
// nothing. With ESC [ M listed as a key, the d, e and f after it are typed and not taken as mouse
// bytes.
TEST(DecodeKey, BytesThatTurnOutNoKeyStringAreFramedAsEver) {
    const Case cases[] = {
        {"KeyStrings", "a\x1b[[Ab\x1b[3$c\x1b[Mdef", {'a', KeyOther, 'b', KeyOther, 'c', KeyOther, 'd', 'e', 'f'}},
        {"C1Introducer", "\xc2\x9b[Ax\xc2\x9b" "3$y", {KeyOther, 'x', KeyOther, 'y'}},
        {"PrefixThenAnotherCsi", "\x1b[3;5~x\x1b[3$", {KeyOther, 'x', KeyOther}},
        {"PrefixThenAReply", "\x1b[3;1$yx", {'x'}},
        {"PrefixBrokenByAKeyString", "\x1b[3\x1b[3$x", {KeyOther, 'x'}},
        {"PrefixBrokenByUtf8", "\x1b[3\xc3\xa9x", {KeyOther, 0x82, 'x'}},
        {"EscapeBeforeAKeyString", "\x1b\x1b[[Ax", {27, KeyOther, 'x'}},
        {"StringTerminatorIsNoKey", "\x1b]0;T\x1b\\x", {'x'}},
    };
    // The cases share one test, so the name in the message tells which failed, and EXPECT lets the
    // others still run.
    for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes, true, OddKeys), c.keys) << c.name;
}

// Bytes as a slow line delivers them: each chunk after a silence of so many
// milliseconds. The clock is the decoder's own waits, so nothing sleeps.
struct Chunk {
    // Counted before the chunk's first byte; the bytes after it follow without a pause.
    int SilenceMs;
    std::string Bytes;
};

struct SplitCase {
    const char* Name;
    std::vector<Chunk> Chunks;
    std::vector<int> Keys;
    // Not owned: the table pointed to must outlive the case, as the constants of this namespace
    // do.
    const KeyStrings* Terminal = &XtermKeys;
};

// Keeps its place as a chunk, an offset in it and the silence still to pass before the next byte.
// Each call of next uses up silence, a byte or nothing more than the end of the script.
std::vector<int> DecodeSplit(const SplitCase& c) {
    KeyDecoder d;
    EXPECT_TRUE(StartKeyDecoder(d, true, *c.Terminal));
    std::size_t chunk = 0, at = 0;
    int silence = c.Chunks.empty() ? 0 : c.Chunks[0].SilenceMs;
    NextByte next = [&](Wait wait) -> int {
        // Moves on only when a byte is asked for, and loops so that an empty chunk is stepped
        // over.
        while (chunk < c.Chunks.size() && at == c.Chunks[chunk].Bytes.size()) {
            at = 0;
            if (++chunk < c.Chunks.size()) silence = c.Chunks[chunk].SilenceMs;
        }
        if (chunk == c.Chunks.size()) return -1;
        int limit = WaitLimit(wait);
        // A wait that is too short uses up its limit and gives -1, and the rest of the silence is
        // left for the next wait. With a limit of 1000, a silence of 1500 fails once and leaves
        // 500, which a wait for ever then sits out. A silence equal to the limit still delivers
        // the byte.
        if (limit >= 0 && silence > limit) {
            silence -= limit;
            return -1;
        }
        silence = 0;
        return static_cast<unsigned char>(c.Chunks[chunk].Bytes[at++]);
    };
    std::vector<int> keys;
    for (int key; (key = DecodeKey(d, next)) != KeyNone;) keys.push_back(key);
    return keys;
}

// The limit holds for each wait and not for the whole sequence: CsiKey pauses twice for 400 ms and
// is still one key. In DcsReply 300 ms pass after the ESC of the terminator, so an ESC inside a
// string must get the long wait and not the 50 ms of a lone one.
TEST(DecodeKey, SequencesSplitOverASlowLine) {
    const SplitCase cases[] = {
        {"OscReply", {{0, "\x1b]11;rgb:"}, {100, "0000/1111/2222\x07"}, {0, "x"}}, {'x'}},
        {"DcsReply", {{0, "\x1bP1$r"}, {300, "0m\x1b"}, {300, "\\x"}}, {'x'}},
        {"X10Mouse", {{0, "\x1b[M"}, {100, " !"}, {100, "!x"}}, {'x'}},
        {"CsiKey", {{0, "\x1b[1;"}, {400, "5"}, {400, "Cx"}}, {KeyOther, 'x'}},
        {"Ss3Key", {{0, "\x1bO"}, {200, "Ax"}}, {KeyOther, 'x'}},
        {"KeyStringOfTheTerminal", {{0, "\x1b[3"}, {200, "$x"}}, {KeyOther, 'x'}, &OddKeys},
        // A string that falls silent for long is given up; what follows is typed.
        {"SilenceEndsAString", {{0, "\x1b]0;T"}, {1500, "ab"}}, {KeyOther, 'a', 'b'}},
        {"SilenceEndsACsi", {{0, "\x1b[1"}, {1500, "ab"}}, {KeyOther, 'a', 'b'}},
        // A lone ESC waits only the short escape delay, as ever.
        {"EscapeThenALateBracket", {{0, "\x1b"}, {100, "[A"}}, {27, '[', 'A'}},
        {"EscapeThenALateString", {{0, "\x1b"}, {100, "]0;T\x07"}}, {27, ']', '0', ';', 'T', 7}},
        {"EscapeSoonAfter", {{0, "\x1b"}, {20, "[A"}}, {KeyOther}},
        {"BrokenUtf8WaitsShort", {{0, "\xc3"}, {100, "\xa9x"}}, {KeyBroken, KeyBroken, 'x'}},
    };
    for (const SplitCase& c : cases) EXPECT_EQ(DecodeSplit(c), c.Keys) << c.Name;
}

// Every key string of real terminals, as the terminal database has them.
class TerminalKeysTest : public testing::TestWithParam<const char*> {};

TEST_P(TerminalKeysTest, EachKeyStringIsOneKeyWithoutACharacter) {
    int error = 0;
    // With an error pointer given, setupterm returns a failure for an unknown terminal; with a
    // null one it would end the program.
    ASSERT_EQ(setupterm(GetParam(), STDOUT_FILENO, &error), OK) << GetParam() << " is not in the terminal database";
    // Fetched while this terminal is the current one. The strings own their bytes, so they outlast
    // del_curterm.
    KeyStrings keys = TerminalKeyStrings();
    del_curterm(cur_term);
    // With an empty list the loops below would pass without checking a thing.
    ASSERT_GT(keys.size(), 10u);
    for (bool utf8 : {true, false}) {
        for (const auto& [name, bytes] : keys) {
            if (name == "key_mouse") continue;  // withheld: it begins every SGR mouse report
            SCOPED_TRACE(name + " " + testing::PrintToString(bytes) + (utf8 ? " UTF-8" : " single-byte"));
            std::vector<int> alone = Decode(bytes, utf8, keys);
            // Must stop the test here, since the next line reads the first element.
            ASSERT_EQ(alone.size(), 1u);
            int key = alone[0];
            if (bytes.size() == 1)  // a control byte: Backspace, Delete, Ctrl-Z as libtermkey reads it
                EXPECT_TRUE(key < 0x20 || key == 127 || key == KeyOther) << key;
            else
                EXPECT_EQ(key, name == "key_enter" ? '\r' : KeyOther);
            // Between two letters the string must give the same key as alone: it may neither
            // swallow the b nor leave bytes behind that are typed.
            EXPECT_EQ(Decode("a" + bytes + "b", utf8, keys), (std::vector<int>{'a', key, 'b'}));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalKeysTest,
                         testing::Values("linux", "rxvt-unicode", "cons25", "xterm-256color", "screen", "vt220"),
                         [](const auto& p) {
                             // GoogleTest takes only letters, digits and underscores in a test
                             // name, so rxvt-unicode becomes rxvt_unicode. The cast is needed
                             // because isalnum is undefined for negative values.
                             std::string name = p.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

TEST(DecodeKey, NoByteMeansNoKey) { EXPECT_TRUE(Decode("").empty()); }

// Between keys the wait is for ever; within a sequence it is bounded.
TEST(DecodeKey, WaitsOnlyWhileASequenceIsOpen) {
    KeyDecoder d;
    ASSERT_TRUE(StartKeyDecoder(d, true, {}));
    std::vector<Wait> waits;
    std::string bytes = "a\x1b]0;T\x07" "b";
    std::size_t at = 0;
    NextByte next = [&](Wait wait) {
        waits.push_back(wait);
        return at < bytes.size() ? static_cast<unsigned char>(bytes[at++]) : -1;
    };
    EXPECT_EQ(DecodeKey(d, next), 'a');
    EXPECT_EQ(DecodeKey(d, next), 'b');
    using enum Wait;
    // One wait per byte: a and ESC are read between keys, ] after a lone ESC, then 0, ;, T and BEL
    // inside the string, and b between keys again. A further wait after a or b would mean the
    // decoder reads ahead, and at a terminal that key would not show until the next one was
    // pressed.
    EXPECT_EQ(waits, (std::vector<Wait>{Key, Key, Escape, Sequence, Sequence, Sequence, Sequence, Key}));
    EXPECT_EQ(WaitLimit(Escape), 50);
    EXPECT_GE(WaitLimit(Sequence), 1000);
    EXPECT_EQ(WaitLimit(Key), -1);
}

}  // namespace
