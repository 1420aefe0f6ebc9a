/*
 * Checks that counted strings are held to their capacity when written and read, that a shorter
 * value leaves the old tail in place, and that marks and entries lie at their bytes in the file.
 */
#include "driver/driver_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Takes all 40 bytes whatever Length says, so the tail can be compared.
std::vector<std::uint8_t> Content(const ByteSeq& s) { return {s.Content, s.Content + ByteSeq::Capacity}; }

TEST(Assign, KeepsTheLeadingPartThatFits) {
    ByteSeq s{};
    Assign(s, std::string(45, 'x'));
    EXPECT_EQ(s.Length, 40);
    EXPECT_EQ(Value(s).size(), 40u);
}

TEST(Assign, LeavesTheTailOfALongerValue) {
    ByteSeq s{};
    Assign(s, "ABCDE");
    Assign(s, "xy");
    EXPECT_EQ(s.Length, 2);
    std::vector<std::uint8_t> expected{'x', 'y', 'C', 'D', 'E'};
    expected.resize(ByteSeq::Capacity);
    EXPECT_EQ(Content(s), expected);
}

TEST(Value, NeverReadsPastTheCapacity) {
    CountedString<67> d{};
    d.Length = 255;
    EXPECT_EQ(Value(d).size(), 67u);
    ByteSeq s{};
    // The smallest length that is out of range.
    s.Length = 41;
    EXPECT_EQ(Value(s).size(), 40u);
}

TEST(Mark, IsLittleEndianInTheRecord) {
    CodeEntry e{};
    SetMark(e, 0x1234);
    EXPECT_EQ(e.Mark[0], 0x34);
    EXPECT_EQ(e.Mark[1], 0x12);
    EXPECT_EQ(GetMark(e), 0x1234);
}

TEST(ClearDriver, ZeroesEveryByte) {
    DriverRecord r;
    std::memset(&r, 0xA5, sizeof r);
    ClearDriver(r);
    for (std::uint8_t b : Bytes(r)) ASSERT_EQ(b, 0);
}

TEST(DriverRecord, EntryIStartsAt236Plus84I) {
    DriverRecord r{};
    auto base = reinterpret_cast<const std::uint8_t*>(&r);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(&r.Codes[255]) - base, 236 + 84 * 255);
    // The last EndSeq starts 43 bytes into its entry and takes 41, so it ends exactly where the
    // record does.
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(&r.Codes[255].EndSeq) - base + 41, 21740);
}

}  // namespace
