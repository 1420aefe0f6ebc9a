#include "driver/code_notation.h"

#include <array>

namespace {

constexpr int Rejected = -1;

struct Reader {
    std::span<std::uint8_t> Into;
    CodesRead Read;

    void Append(std::size_t at, int byte) {
        if (Read.Count < Into.size())
            Into[Read.Count] = static_cast<std::uint8_t>(byte);
        else if (Read.OverflowAt == CodesRead::None)
            Read.OverflowAt = at;
        ++Read.Count;
    }
    void Fault(std::size_t at, CodesRead::Fault fault) {
        if (Read.FaultAt != CodesRead::None) return;
        Read.FaultAt = at;
        Read.FirstFault = fault;
    }
};

// Every code's text, built at compile time: showing a driver writes
// thousands of them.
struct CodeTable {
    std::array<std::array<char, 5>, 256> Text{};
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

constexpr CodeTable Codes = MakeCodeTable();

}  // namespace

CodesRead ReadCodes(std::string_view s, std::span<std::uint8_t> into) {
    Reader r{into, {}};
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] == '<') {
            std::size_t open = i;
            ++i;
            int n = 0;
            while (i < s.size() && s[i] != '>' && n != Rejected) {
                if (s[i] >= '0' && s[i] <= '9') {
                    // Past 255 the value is only ever rejected, so it stops
                    // growing there and can never wrap.
                    if (n <= 255) n = n * 10 + (s[i] - '0');
                    ++i;
                } else {
                    r.Fault(i, CodesRead::Fault::NotADigit);
                    n = Rejected;  // i stays: the next pass takes this character
                }
            }
            if (i >= s.size() && n != Rejected) {
                r.Fault(open, CodesRead::Fault::Unclosed);
                n = Rejected;
            }
            if (n > 255) {
                r.Fault(open, CodesRead::Fault::Over255);
                n = Rejected;
            }
            if (n != Rejected) {
                r.Append(open, n);
                ++i;  // its ">", so that only a ">" outside a code counts as a fault
            }
        } else if (s[i] == '>') {
            r.Fault(i, CodesRead::Fault::LoneClose);
            ++i;
        } else {
            r.Append(i, static_cast<unsigned char>(s[i]));
            ++i;
        }
    }
    return r.Read;
}

std::string_view CodeText(std::uint8_t b) { return {Codes.Text[b].data(), Codes.Size[b]}; }
