// The code notation in which byte sequences are typed and shown: a
// character stands for its own byte, <n> for the byte of decimal value n.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "driver/driver_record.h"

struct Console;

// What a text in the notation stands for. Count goes on past the room
// given, so that a caller can tell a value too long for its field.
struct CodesRead {
    static constexpr std::size_t None = static_cast<std::size_t>(-1);
    enum class Fault { Unclosed, NotADigit, Over255, LoneClose };

    std::size_t Count = 0;
    std::size_t OverflowAt = None;  // offset of the text that gave the first byte past the room
    std::size_t FaultAt = None;     // offset of the first thing the lenient reading drops
    Fault FirstFault = Fault::Unclosed;
};

// Reads the whole text, keeping the first into.size() bytes. A rejected
// code or a lone ">" gives nothing, as when typed in the editor.
CodesRead ReadCodes(std::string_view text, std::span<std::uint8_t> into);

// The text read into a counted string of any capacity, cut to fit.
template <std::size_t N>
CountedString<N> ParseCodesInto(std::string_view text) {
    CountedString<N> result{};
    CodesRead read = ReadCodes(text, result.Content);
    result.Length = static_cast<std::uint8_t>(read.Count < N ? read.Count : N);
    return result;
}

inline ByteSeq ParseCodes(std::string_view text) { return ParseCodesInto<ByteSeq::Capacity>(text); }

constexpr bool IsLiteralByte(std::uint8_t b) { return (b >= 33 && b <= 59) || b == 61 || (b >= 63 && b <= 126); }

namespace code_texts {
// Every code's text, built at compile time: showing a driver writes
// thousands of them.
struct CodeTable {
    // Eight bytes each, so that a text is copied as one word.
    std::array<std::array<char, 8>, 256> Text{};
    std::array<std::uint8_t, 256> Size{};
};

constexpr CodeTable MakeCodeTable() {
    CodeTable table;
    for (int b = 0; b < 256; ++b) {
        auto& t = table.Text[static_cast<std::size_t>(b)];
        std::size_t n = 0;
        if (IsLiteralByte(static_cast<std::uint8_t>(b))) {
            t[n++] = static_cast<char>(b);
        } else {
            t[n++] = '<';
            if (b >= 100) t[n++] = static_cast<char>('0' + b / 100);
            if (b >= 10) t[n++] = static_cast<char>('0' + b / 10 % 10);
            t[n++] = static_cast<char>('0' + b % 10);
            t[n++] = '>';
        }
        table.Size[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(n);
    }
    return table;
}

inline constexpr CodeTable Codes = MakeCodeTable();
}  // namespace code_texts

// The byte as the notation writes it: the character itself or <n>.
inline std::string_view CodeText(std::uint8_t b) {
    return {code_texts::Codes.Text[b].data(), code_texts::Codes.Size[b]};
}

// Writes the byte at the cursor: a literal bright, a code dim; leaves the
// intensity dim.
void ShowCode(Console& con, std::uint8_t byte);
// ShowCode for each byte in turn.
void ShowCodes(Console& con, std::span<const std::uint8_t> bytes);
