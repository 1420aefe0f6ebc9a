// driver/: the driver record, its file form and the code notation, on top
// of files/; show_code.cpp alone, apart from the rest, writes to the console.
//
// The driver record. In memory it is byte for byte the driver file, so the
// layout below is the file format: change nothing here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

template <std::size_t N>
struct CountedString {
    std::uint8_t Length;
    std::uint8_t Content[N];
    static constexpr std::size_t Capacity = N;
};

using ByteSeq = CountedString<40>;

struct CodeEntry {
    std::uint8_t Mark[2];  // little-endian; 0 means not defined
    ByteSeq BeginSeq;
    ByteSeq EndSeq;
};

struct DriverRecord {
    CountedString<67> Description;
    CodeEntry Init;
    CodeEntry Fini;
    CodeEntry Codes[256];
};

constexpr std::size_t DriverRecordSize = 21740;

static_assert(sizeof(ByteSeq) == 41);
static_assert(sizeof(CodeEntry) == 84);
static_assert(offsetof(CodeEntry, Mark) == 0);
static_assert(offsetof(CodeEntry, BeginSeq) == 2);
static_assert(offsetof(CodeEntry, EndSeq) == 43);
static_assert(sizeof(DriverRecord) == DriverRecordSize);
static_assert(offsetof(DriverRecord, Description) == 0);
static_assert(offsetof(DriverRecord, Init) == 68);
static_assert(offsetof(DriverRecord, Fini) == 152);
static_assert(offsetof(DriverRecord, Codes) == 236);
static_assert(alignof(DriverRecord) == 1);

// The value of a counted string. A length byte above the capacity (a file
// written elsewhere) is taken as the capacity, so nothing reads past a field.
template <std::size_t N>
std::span<const std::uint8_t> Value(const CountedString<N>& s) {
    return {s.Content, s.Length < N ? s.Length : N};
}

// Stores at most N bytes. Bytes past the new length keep what they held:
// the file carries them, and other programs may expect them unchanged.
template <std::size_t N>
void Assign(CountedString<N>& s, std::span<const std::uint8_t> value) {
    std::size_t n = value.size() < N ? value.size() : N;
    s.Length = static_cast<std::uint8_t>(n);
    for (std::size_t i = 0; i < n; ++i) s.Content[i] = value[i];
}

template <std::size_t N>
void Assign(CountedString<N>& s, std::string_view text) {
    Assign(s, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

inline std::uint16_t GetMark(const CodeEntry& e) {
    return static_cast<std::uint16_t>(e.Mark[0] | (e.Mark[1] << 8));
}

inline void SetMark(CodeEntry& e, std::uint16_t mark) {
    e.Mark[0] = static_cast<std::uint8_t>(mark & 0xFF);
    e.Mark[1] = static_cast<std::uint8_t>(mark >> 8);
}

void ClearDriver(DriverRecord& record);

inline std::span<const std::uint8_t, DriverRecordSize> Bytes(const DriverRecord& record) {
    return std::span<const std::uint8_t, DriverRecordSize>(reinterpret_cast<const std::uint8_t*>(&record),
                                                           DriverRecordSize);
}
