/*
 * Checks the notation in both directions: text to bytes through ParseCodes and ReadCodes, and
 * bytes to text through ShowCode and ShowCodes. The reading tests go through tables of texts with
 * the bytes, counts and offsets they must give. The showing tests write to a Console and then
 * inspect the cells, cursor and intensity of its Model. The last test joins the two halves by
 * parsing what was shown. Random sequences come from fixed seeds, so a failing round can be
 * repeated.
 */
#include "driver/code_notation.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "console/console.h"

namespace {

// Takes the value without the tail past Length. As ints the bytes appear as numbers in a failure,
// 27 rather than a control character.
std::vector<int> Bytes(const ByteSeq& s) { return {s.Content, s.Content + s.Length}; }

struct ParseCase {
    std::string text;
    std::vector<int> bytes;
};

TEST(ParseCodes, WorkedExamples) {
    // In "<12x3>" the x ends the code, which gives nothing, and is then read as itself (120); 3
    // gives 51 and the ">" left over gives nothing. In "<<65>" the second "<" ends the first code
    // in the same way and opens its own. "<>" has no digit, so its value stays 0.
    const ParseCase cases[] = {
        {"ABC", {65, 66, 67}},
        {"<27>E", {27, 69}},
        {"E<27>", {69, 27}},
        {"<>", {0}},
        {"<256>", {}},
        {"<255>", {255}},
        {"<007>", {7}},
        {"<A>", {65}},
        {"<<65>", {65}},
        {"<12x3>", {120, 51}},
        {"<65", {}},
        {"<65<66>", {66}},
        {"A<", {65}},
        {"<", {}},
        {"a>b", {97, 98}},
        {">>", {}},
        {"<999999>", {}},
        {"<99999999999999999999999999>x", {120}},
        {"<0000000000000000000065>", {65}},
        {"", {}},
        {" /SAVE", {32, 47, 83, 65, 86, 69}},
        {"<27><1000>Z", {27, 90}},
    };
    for (const ParseCase& c : cases) EXPECT_EQ(Bytes(ParseCodes(c.text)), c.bytes) << "text: " << c.text;
}

TEST(ParseCodes, KeepsTheFirst40BytesAndReadsOn) {
    std::string letters;
    for (int i = 0; i < 50; ++i) letters += static_cast<char>('a' + i % 26);
    ByteSeq s = ParseCodes(letters);
    EXPECT_EQ(s.Length, 40);
    // Index 39 falls in the second run of the alphabet: 39 % 26 is 13, an "n".
    EXPECT_EQ(s.Content[39], 'a' + 39 % 26);
    // Codes past the cap are still read, so they cannot spill characters.
    EXPECT_EQ(ParseCodes(std::string(40, 'x') + "<1x>").Length, 40);
}

TEST(IsLiteralByte, IsTheVisibleAsciiBesidesTheBrackets) {
    // An int counter, as a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int b = 0; b < 256; ++b) {
        bool expected = (b >= 33 && b <= 126) && b != '<' && b != '>';
        EXPECT_EQ(IsLiteralByte(static_cast<std::uint8_t>(b)), expected) << b;
    }
}

// Where the lenient reading drops something, and where a value first runs
// past its room, for readers that must refuse such a text.
TEST(ReadCodes, TellsTheFirstFaultAndTheOverflow) {
    using Fault = CodesRead::Fault;
    constexpr std::size_t None = CodesRead::None;
    // In "abc<27>d" with room for 3, the code at offset 3 gives the first byte without room; d
    // still raises the count to 5 but leaves the overflow offset at 3. Where fault_at is None, the
    // fault in the row is a filler.
    const struct {
        std::string text;
        std::size_t room, count, fault_at;
        Fault fault;
        std::size_t overflow_at;
    } cases[] = {
        {"<27>E", 40, 2, None, Fault::Unclosed, None},
        {"ab<27", 40, 2, 2, Fault::Unclosed, None},
        {"<12x3>", 40, 2, 3, Fault::NotADigit, None},
        {"x<256>", 40, 1, 1, Fault::Over255, None},
        {"a>b<300>", 40, 2, 1, Fault::LoneClose, None},
        {"abc<27>d", 3, 5, None, Fault::Unclosed, 3},
        {std::string(67, 'x'), 67, 67, None, Fault::Unclosed, None},
        {std::string(67, 'x') + "<1>", 67, 68, None, Fault::Unclosed, 67},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> into(c.room);
        CodesRead read = ReadCodes(c.text, into);
        EXPECT_EQ(read.Count, c.count) << c.text;
        EXPECT_EQ(read.FaultAt, c.fault_at) << c.text;
        // FirstFault starts out as Unclosed, so it says something only once FaultAt is set.
        if (c.fault_at != None) {
            EXPECT_EQ(read.FirstFault, c.fault) << c.text;
        }
        EXPECT_EQ(read.OverflowAt, c.overflow_at) << c.text;
    }
    // The description's 67 bytes, all read.
    CountedString<67> desc = ParseCodesInto<67>(std::string(60, 'x') + "<27><27><27><27><27><27><27><27>");
    // 60 letters and eight codes make 68 bytes, one more than fit; index 66 is the seventh code.
    EXPECT_EQ(desc.Length, 67);
    EXPECT_EQ(desc.Content[66], 27);
}

struct ShowFixture : testing::Test {
    Console con;
    void SetUp() override { ClearScreen(con); }
};

TEST_F(ShowFixture, LiteralsAreBrightAndCodesDim) {
    // Bright beforehand, so that the dim cells must come from ShowCode itself.
    SetBright(con);
    for (int b : {27, 65, 32, 0, 255, 60}) ShowCode(con, static_cast<std::uint8_t>(b));
    EXPECT_EQ(RowText(con.Model, 1), "<27>A<32><0><255><60>");
    // "<27>" fills columns 1 to 4, so the A, the one literal here, stands in column 5; the last
    // code ends in column 21.
    for (int col = 1; col <= 21; ++col) EXPECT_EQ(CellAt(con.Model, col, 1).Bright, col == 5) << col;
    EXPECT_FALSE(con.Model.Bright);
}

// Runs of one intensity written at once, and a sequence that runs over
// a row's end, show as byte by byte.
TEST_F(ShowFixture, ShowCodesShowsAsShowCodeEach) {
    std::mt19937 random(20261230);
    Console each;
    for (int round = 0; round < 500; ++round) {
        std::vector<std::uint8_t> seq(random() % 41);
        // About a third are sure to be letters, so that bright and dim runs of varying length
        // alternate.
        for (auto& b : seq) b = static_cast<std::uint8_t>(random() % 3 == 0 ? 'A' + random() % 26 : random());
        int column = 1 + static_cast<int>(random() % ScreenColumns);
        for (Console* c : {&con, &each}) {
            ClearScreen(*c);
            MoveTo(*c, column, 1);
        }
        // Both start bright, so that for an empty sequence ShowCodes must leave the intensity
        // alone, as no call of ShowCode does.
        SetBright(con);
        SetBright(each);
        ShowCodes(con, seq);
        for (std::uint8_t b : seq) ShowCode(each, b);
        for (int row = 1; row <= 5; ++row)
            for (int col = 1; col <= ScreenColumns; ++col)
                ASSERT_EQ(CellAt(con.Model, col, row), CellAt(each.Model, col, row)) << round << " " << col << "," << row;
        // Later output depends on the cursor and intensity, so equal cells alone are not enough.
        ASSERT_EQ(con.Model.Column, each.Model.Column);
        ASSERT_EQ(con.Model.Row, each.Model.Row);
        ASSERT_EQ(con.Model.Bright, each.Model.Bright);
    }
}

// Whatever ShowCode writes, ParseCodes reads back as the same bytes.
TEST_F(ShowFixture, RoundTripsAnySequence) {
    std::mt19937 random(20261220);
    for (int round = 0; round < 2000; ++round) {
        ByteSeq seq{};
        seq.Length = static_cast<std::uint8_t>(random() % 41);
        for (int i = 0; i < seq.Length; ++i) seq.Content[i] = static_cast<std::uint8_t>(random());
        ClearScreen(con);
        for (int i = 0; i < seq.Length; ++i) ShowCode(con, seq.Content[i]);
        std::string shown;
        // Rows are joined without a separator, since a code may begin on one row and end on the
        // next.
        for (int row = 1; row <= 3; ++row)
            for (int col = 1; col <= ScreenColumns; ++col) shown += static_cast<char>(CellAt(con.Model, col, row).Byte);
        // A zero byte is shown as "<0>", so a NUL at the end is a cell never written; left in, it
        // would parse as a byte 0. If nothing was written, npos + 1 is 0 and the whole text goes.
        shown.erase(shown.find_last_not_of('\0') + 1);
        ASSERT_EQ(Bytes(ParseCodes(shown)), Bytes(seq)) << "shown: " << shown;
    }
}

}  // namespace
