// The text form both ways: what show writes of a record, what build reads
// and refuses, and every record back to its own bytes.
#include "prdriver/text_form.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>

using namespace std::literals;

namespace {

// A plain literal turns into a view that ends at its first NUL, so bytes with a zero among them
// have to be passed with the sv suffix.
void Put(ByteSeq& s, std::string_view bytes) { Assign(s, bytes); }

// A cleared record shows no line after the header (the "new driver" case), so the lines a case
// expects come from its own edits alone.
DriverRecord Cleared() {
    DriverRecord r;
    ClearDriver(r);
    return r;
}

std::string Repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Compares raw bytes, not values: two records whose fields read alike but differ past a field's
// length count as different. Since a is a reference, sizeof gives the record's size.
bool SameBytes(const DriverRecord& a, const DriverRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct ShowCase {
    const char* name;
    std::function<void(DriverRecord&)> make;
    std::string lines;  // after the header
};

// What a person set shows as one line a field; every odd byte has a line
// of its own, and each text builds the same record again.
TEST(ShowText, Fixtures) {
    const ShowCase cases[] = {
        {"new driver", [](DriverRecord&) {}, ""},
        {"typical edit",
         [](DriverRecord& r) {
             // The literal is split because a hex escape takes in every hex digit after it:
             // "\x1bE" would be the single value 0x1BE, too big for a char. "\x1b@" needs no
             // split.
             Put(r.Codes[27].BeginSeq, "\x1b" "E");
             // A code entry with a sequence is taken to be marked with its own byte, so 27 on
             // entry 27 draws no mark line.
             SetMark(r.Codes[27], 27);
         },
         "<27>[beg]: <27>E\n"},
        {"description, init and fini",
         [](DriverRecord& r) {
             Assign(r.Description, "Dot matrix: 9 pins");
             Put(r.Init.BeginSeq, "\x1b@");
             Put(r.Fini.BeginSeq, "\x0c");
         },
         "<DESC>: Dot matrix: 9 pins\n<INIT>: <27>@\n<FINI>: <12>\n"},
        {"a description's spaces at either end, and those of a sequence",
         [](DriverRecord& r) {
             // The whole run of spaces at either end turns into codes, two in front and one
             // behind, while the two between the words stay. In a sequence even an inner space is
             // a code.
             Assign(r.Description, "  Laser  jet ");
             Put(r.Codes['A'].BeginSeq, "a b");
             SetMark(r.Codes['A'], 'A');
         },
         "<DESC>: <32><32>Laser  jet<32>\nA[beg]: a<32>b\n"},
        {"both sequences, in record order",
         [](DriverRecord& r) {
             // B is filled before A, yet A's lines must come first: the order is the record's, not
             // that of the edits.
             Put(r.Codes['B'].EndSeq, "b");
             SetMark(r.Codes['B'], 'B');
             Put(r.Codes['A'].BeginSeq, "<");
             Put(r.Codes['A'].EndSeq, ">");
             SetMark(r.Codes['A'], 'A');
         },
         "A[beg]: <60>\nA[end]: <62>\nB[end]: b\n"},
        {"entry keys that the text's own syntax uses",
         [](DriverRecord& r) {
             // The int{} braces give the list a single element type; char and int mixed would not
             // deduce. '[' stays bare in its key, which gives "[[beg]", and 200 is a code because
             // it lies outside ASCII.
             for (int c : {int{' '}, int{'#'}, int{':'}, int{'<'}, int{'>'}, int{'['}, 200}) {
                 Put(r.Codes[c].BeginSeq, "x");
                 SetMark(r.Codes[c], static_cast<std::uint16_t>(c));
             }
         },
         "<32>[beg]: x\n<35>[beg]: x\n<58>[beg]: x\n<60>[beg]: x\n<62>[beg]: x\n[[beg]: x\n<200>[beg]: x\n"},
        {"a full description of 67 codes",
         [](DriverRecord& r) { Assign(r.Description, std::string(67, '\x1b')); },
         "<DESC>: " + Repeat("<27>", 67) + "\n"},
        {"bytes past a shortened sequence",
         [](DriverRecord& r) {
             // With sv the view keeps the zero byte and is five bytes long: 27, E, 1, 0, 2.
             Put(r.Codes[27].BeginSeq, "\x1b" "E\x01\0\x02"sv);
             // The shorter value overwrites just the first byte and sets the length to 1, so E, 1,
             // 0, 2 stay behind it. The tail line runs to the last byte that is not zero, which is
             // why the inner zero shows and those after the 2 do not.
             Put(r.Codes[27].BeginSeq, "\x01");
             SetMark(r.Codes[27], 27);
         },
         "<27>[beg]: <1>\n<27>[beg] tail: E<1><0><2>\n"},
        {"a cleared field that kept its bytes",
         [](DriverRecord& r) {
             Assign(r.Description, "Old");
             // An empty value sets the length to 0 and leaves the three letters in place, so there
             // is a tail line but no value line.
             Assign(r.Description, "");
         },
         "<DESC> tail: Old\n"},
        {"length bytes over the capacity",
         [](DriverRecord& r) {
             // With a length over the capacity the value line shows the full capacity, 67 bytes
             // here and 40 for A's end sequence, and a length line gives the number. No bytes are
             // left over for a tail.
             r.Description.Length = 68;
             r.Codes['A'].EndSeq.Length = 255;
             r.Codes['A'].EndSeq.Content[0] = 'z';
             SetMark(r.Codes['A'], 'A');
         },
         "<DESC>: " + Repeat("<0>", 67) + "\n<DESC> length: 68\nA[end]: z" + Repeat("<0>", 39) +
             "\nA[end] length: 255\n"},
        {"a mark that is not the entry's byte",
         [](DriverRecord& r) {
             Put(r.Codes['A'].BeginSeq, "a");
             // 300 does not fit in a byte: a mark is 16 bits wide and has to come back whole.
             SetMark(r.Codes['A'], 300);
         },
         "A mark: 300\nA[beg]: a\n"},
        {"entry 0 marked, and entry 0 as the editor leaves it",
         [](DriverRecord& r) {
             SetMark(r.Codes[0], 1);
             // Entry 1 has a sequence but keeps mark 0, so the text must say "mark: 0"; without
             // that line build would mark it 1. For an entry with both sequences empty the
             // unspoken mark is 0, hence the line for entry 0.
             Put(r.Codes[1].BeginSeq, "\x01");
         },
         "<0> mark: 1\n<1> mark: 0\n<1>[beg]: <1>\n"},
        {"entry 0 with a sequence, never marked",
         [](DriverRecord& r) { Put(r.Codes[0].BeginSeq, "\x01"); },
         "<0>[beg]: <1>\n"},
        {"marked with both sequences empty",
         [](DriverRecord& r) { SetMark(r.Codes['A'], 'A'); },
         "A mark: 65\n"},
        {"what the editor never sets in <INIT> and <FINI>",
         [](DriverRecord& r) {
             // A sequence in <INIT> implies no mark, unlike one in a code entry: the earlier case
             // fills it without marking it and gets no mark line.
             SetMark(r.Init, 7);
             Put(r.Fini.EndSeq, "e");
         },
         "<INIT> mark: 7\n<FINI>[end]: e\n"},
    };
    for (const ShowCase& c : cases) {
        DriverRecord r = Cleared();
        c.make(r);
        EXPECT_EQ(ShowText(r), std::string(TextHeader) + "\n" + c.lines) << c.name;
        DriverRecord back = Cleared();
        auto error = BuildText(ShowText(r), back);
        // The message operands are evaluated only when the check fails, so error is dereferenced
        // only when it holds a value.
        EXPECT_FALSE(error) << c.name << ": " << error->Line << ":" << error->Column << ": " << error->Message;
        EXPECT_TRUE(SameBytes(back, r)) << c.name;
    }
}

TEST(BuildText, ReadsWhatAPersonWrites) {
    const std::string text =
        "# a driver\n"
        "\n"
        "prdriver driver text, format 1\n"
        "  # indented comment\n"
        "<DESC>: Dot matrix <27> printer with a description longer than forty\n"
        "<65>[beg]: <027><>\n"
        "A[end]:\n"
        "<init>: <27>@\n"
        "<fini>[end]: e\n"
        "<58>[end]: :";  // no newline at the end
    DriverRecord r = Cleared();
    ASSERT_FALSE(BuildText(text, r));
    auto desc = Value(r.Description);
    // At 57 bytes this is over a sequence's 40 and under the description's 67, so a reader using
    // the wrong capacity would fail here.
    EXPECT_EQ(std::string(desc.begin(), desc.end()), "Dot matrix \x1b printer with a description longer than forty");
    // Leading zeros are allowed and an empty code is zero: <027> gives 27 and <> gives 0, two
    // bytes in all.
    EXPECT_EQ(r.Codes['A'].BeginSeq.Length, 2);
    EXPECT_EQ(r.Codes['A'].BeginSeq.Content[0], 27);
    EXPECT_EQ(r.Codes['A'].BeginSeq.Content[1], 0);
    EXPECT_EQ(GetMark(r.Codes['A']), 'A');
    // The text has no mark line. An end sequence by itself is enough for the entry to get its own
    // byte as mark.
    EXPECT_EQ(GetMark(r.Codes[':']), ':');
    EXPECT_EQ(r.Codes[':'].EndSeq.Content[0], ':');
    EXPECT_EQ(r.Init.BeginSeq.Length, 2);
    EXPECT_EQ(r.Fini.EndSeq.Content[0], 'e');

    // The lower-case keyword is the same key; codes for spaces, as show
    // wrote them before, still build the same bytes.
    const std::string h = std::string(TextHeader) + "\n";
    auto error = BuildText(h + "<INIT>: x\n<init>: y\n", r);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->Message, "\"<init>\" given twice (first on line 2)");
    DriverRecord spaces = Cleared(), codes = Cleared();
    ASSERT_FALSE(BuildText(h + "<desc>: Dot matrix\n", spaces));
    ASSERT_FALSE(BuildText(h + "<DESC>: Dot<32>matrix\n", codes));
    EXPECT_TRUE(SameBytes(spaces, codes));
}

TEST(BuildText, ErrorsNameLineAndColumnAndWriteNothing) {
    const std::string h = std::string(TextHeader) + "\n";
    // One byte over a sequence's capacity. "A[beg]: " takes 8 columns, so the value starts at
    // column 9 and its 41st byte, the first that does not fit, is at 49.
    const std::string forty_one(41, 'x');
    // The message is only a part that the real one must contain. Columns point at the first byte
    // that is wrong: after "A[beg]: ab" a tail has room for 38 bytes, its value starts at column
    // 14, and the 39th byte is at 52.
    struct Case {
        std::string text;
        std::size_t line, column;
        std::string message;
    } cases[] = {
        {"", 1, 1, "not a driver text: it is empty"},
        {"# only\n\n", 3, 1, "it is empty"},
        {"hello\n", 1, 1, "its first line must be \"prdriver driver text, format 1\""},
        {"prdriver driver text, format 2\n", 1, 30, "format \"2\" is not one this prdriver reads; it reads format 1"},
        {"prdriver driver text, format 1 \n", 1, 30, "format \"1 \" is not one this prdriver reads"},
        {"prdriver driver text, format 1\r\n", 1, 31, "the text has CR LF line ends"},
        {h + "Z: x\n", 2, 1, "unknown key \"Z\""},
        {h + "AB[beg]: x\n", 2, 1, "unknown key \"AB[beg]\""},
        {h + "A: x\n", 2, 1, "unknown key \"A\""},
        {h + "<INIT>[beg]: x\n", 2, 1, "unknown key"},
        {h + "<DESC> mark: 1\n", 2, 1, "unknown key"},
        {h + "A[beg]: x\n\n<65>[beg]: y\n", 4, 1, "\"<65>[beg]\" given twice (first on line 2)"},
        {h + "A[beg]\n", 2, 1, "not a KEY: VALUE line"},
        {h + "A[beg]:x\n", 2, 8, "a space must follow the \":\""},
        {h + "A[beg]: ab<27\n", 2, 11, "a code without its closing \">\""},
        {h + "A[beg]: <2x>\n", 2, 11, "a code holds only digits"},
        {h + "A[beg]: <256>\n", 2, 9, "a code above 255"},
        {h + "A[beg]: a>b\n", 2, 10, "a \">\" outside a code"},
        {h + "A[beg]: a\tb\n", 2, 10, "a control character (byte 9)"},
        {h + "A[beg]: x\r\n", 2, 10, "the text has CR LF line ends"},
        {h + "\r\n", 2, 1, "the text has CR LF line ends"},
        {h + "A[beg]: x\ry\n", 2, 10, "a control character (byte 13); write it as <13>"},

        {h + "A[beg]: " + forty_one + "\n", 2, 49, "\"A[beg]\" holds at most 40 bytes"},
        {h + "<DESC>: " + std::string(33, 'x') + std::string(35, '\x21') + "\n", 2, 76, "holds at most 67 bytes"},
        {h + "A[beg]: ab\nA[beg] tail: " + std::string(39, 'x') + "\n", 3, 52, "runs past the field's 40 bytes"},
        {h + "A[beg] length: 40\n", 2, 16, "41 to 255"},
        {h + "A[beg] length: 256\n", 2, 16, "41 to 255"},
        {h + "A[beg] length: 50\nA[beg] tail: x\n", 3, 1, "no tail follows a length over the capacity"},
        {h + "A mark: 65536\n", 2, 9, "a mark is a number from 0 to 65535"},
        {h + "A mark: -1\n", 2, 9, "a mark is a number"},
        {h + "A mark: +1\n", 2, 9, "a mark is a number"},
        {h + "A mark:\n", 2, 8, "a mark is a number"},
    };
    for (const Case& c : cases) {
        DriverRecord r = Cleared();
        // Makes the record differ from a cleared one, so a build that cleared it before finding
        // the error would be caught.
        Assign(r.Description, "untouched");
        DriverRecord before = r;
        auto error = BuildText(c.text, r);
        // Must be an ASSERT, since the checks below dereference error. It ends the whole test, so
        // later cases do not run after it fails.
        ASSERT_TRUE(error) << c.text;
        EXPECT_EQ(error->Line, c.line) << c.text;
        EXPECT_EQ(error->Column, c.column) << c.text;
        EXPECT_NE(error->Message.find(c.message), std::string::npos) << c.text << " gave: " << error->Message;
        EXPECT_TRUE(SameBytes(r, before)) << c.text;
    }
}

// What a hand edit slips in is refused, never stored unseen, and the hint
// names what was meant.
TEST(BuildText, RefusesHandEditingSlips) {
    const std::string h = std::string(TextHeader) + "\n";
    // Well under MaxTextSize, so the key itself is what gets refused and not the size of the text.
    const std::string long_key(100'000, 'K');
    // Columns count bytes, not characters. The code offered for a character outside ASCII is its
    // place in code page 437, where é is 130.
    struct Case {
        std::string text;
        std::size_t line, column;
        std::string message;
    } cases[] = {
        {h + "<DESC>: Dot matrix \n", 2, 19, "a space at the end of a value: write it as <32>"},
        {h + "A[beg]: x<32>  \n", 2, 14, "a space at the end of a value"},
        {h + "A[beg]:  \n", 2, 9, "a space at the end of a value"},
        {h + "#[beg]: <27>E\n", 2, 1, "write the key of # as <35>"},
        {h + "# mark: 1\n", 2, 1, "write the key of # as <35>"},
        {h + "<DESC>: Caf\xc3\xa9\n", 2, 12, "a character outside 7-bit ASCII (\xc3\xa9); write it as <130>"},
        {h + "<DESC>: 5 \xe2\x82\xac\n", 2, 11, "(U+20AC) that code page 437 does not hold"},
        {h + "<DESC>: caf\xe9\n", 2, 12, "a byte that is no UTF-8 (233); the text is read as UTF-8"},
        {"\xff\xfe" + h, 1, 1, "a UTF-16 byte order mark"},
        {std::string("p\0r\0", 4) + h, 1, 2, "a NUL byte, as a UTF-16 text has"},
        {"prdriver driver text, format 1\r<DESC>: x\r<INIT>: y\n", 1, 31, "(lines end with LF alone)"},
        {"\xef\xbb\xbf" + h, 1, 1, "the text begins with a UTF-8 byte order mark"},
        {"prdriver driver text, format 1\rA[beg]: x\r", 1, 31, "the text has CR line ends"},
        {"# made elsewhere\rprdriver driver text, format 1\r", 1, 17, "the text has CR line ends"},
        {h + long_key + ": x\n", 2, 1, "unknown key \"" + long_key.substr(0, 40) + "...\""},
        {"prdriver driver text, format " + long_key + "\n", 1, 30, "format \"" + long_key.substr(0, 40) + "...\" is"},
    };
    for (const Case& c : cases) {
        DriverRecord r = Cleared();
        auto error = BuildText(c.text, r);
        ASSERT_TRUE(error) << c.text.substr(0, 80);
        EXPECT_EQ(error->Line, c.line) << c.text.substr(0, 80);
        EXPECT_EQ(error->Column, c.column) << c.text.substr(0, 80);
        EXPECT_NE(error->Message.find(c.message), std::string::npos) << c.text.substr(0, 80) << " gave: " << error->Message;
        // Messages quote at most the first 40 bytes of a key, so even the 100,000-byte one gives a
        // short message.
        EXPECT_LT(error->Message.size(), 200u) << c.text.substr(0, 80);
        EXPECT_TRUE(SameBytes(r, Cleared())) << c.text.substr(0, 80);
    }
    // Inner spaces and a comment that names no key of # still build.
    DriverRecord r = Cleared();
    // "#: x" passes as a comment because it names neither a sequence nor a mark, while "#[beg]:
    // ..." and "# mark: ..." are refused rather than silently dropped.
    EXPECT_FALSE(BuildText(h + "# note: a space inside is kept\n<DESC>: Dot matrix\n#: x\n", r));
    EXPECT_EQ(r.Description.Length, 10);
}

// Every length over its capacity, every code and mark at its widest: the
// longest text show writes is still one that build reads.
TEST(TextForm, TheLongestTextIsOneBuildReads) {
    DriverRecord r;
    // Lengths become 255, marks 65535 and content bytes the five characters <255>, the widest form
    // of each. A length of 255 also adds a length line to each sequence.
    std::memset(&r, 0xFF, sizeof r);
    std::string text = ShowText(r);
    EXPECT_LE(text.size(), MaxTextSize);
    DriverRecord back = Cleared();
    EXPECT_FALSE(BuildText(text, back));
    EXPECT_TRUE(SameBytes(back, r));
}

// Any 21,740 bytes: show gives 7-bit ASCII without a control character,
// and build gives the same bytes back. The bytes lean towards the forms
// that need lines of their own.
TEST(TextForm, RoundTripsAnyRecord) {
    // The seed is fixed and mt19937 gives the same numbers everywhere, so a round that fails can
    // be run again.
    std::mt19937 random(20261220);
    for (int round = 0; round < 300; ++round) {
        DriverRecord r;
        auto* bytes = reinterpret_cast<std::uint8_t*>(&r);
        // Style 0 fills the record with random bytes; styles 1 and 2 leave about seven bytes in
        // eight zero, and 2 then reshapes the code entries.
        int style = round % 3;
        for (std::size_t i = 0; i < DriverRecordSize; ++i) {
            auto v = static_cast<std::uint32_t>(random());
            // The low three bits decide whether the byte is set, so its value comes from higher
            // bits; taken from the low ones it would be a multiple of 8.
            bytes[i] = style == 0 ? static_cast<std::uint8_t>(v) : (v % 8 == 0 ? static_cast<std::uint8_t>(v >> 8) : 0);
        }
        if (style == 2) {  // mostly what the editor makes
            for (int c = 0; c < 256; ++c) {
                CodeEntry& e = r.Codes[c];
                // Brings the length into 0 to 40, so that it never exceeds the capacity: 255
                // becomes 9.
                e.BeginSeq.Length %= 41;
                e.EndSeq.Length %= 41;
                // About three entries in four get the mark that needs no line, their byte if they
                // hold a sequence and 0 if not. The others keep what the random bytes gave.
                if (random() % 4 != 0) SetMark(e, e.BeginSeq.Length || e.EndSeq.Length ? static_cast<std::uint16_t>(c) : 0);
            }
        }
        std::string text = ShowText(r);
        ASSERT_LE(text.size(), MaxTextSize);
        // A byte of 128 or more fails whether char is signed (below 32) or not (above 126).
        for (char ch : text) ASSERT_TRUE(ch == '\n' || (ch >= 32 && ch < 127)) << int(ch);
        DriverRecord back = Cleared();
        auto error = BuildText(text, back);
        ASSERT_FALSE(error) << error->Line << ":" << error->Column << ": " << error->Message;
        ASSERT_TRUE(SameBytes(back, r)) << "round " << round;
    }
}

}  // namespace
