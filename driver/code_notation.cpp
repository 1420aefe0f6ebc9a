#include "driver/code_notation.h"

#include <charconv>

#include "console/console.h"

namespace {

constexpr int Rejected = -1;

void Append(ByteSeq& seq, int byte) {
    if (seq.Length < ByteSeq::Capacity) seq.Content[seq.Length++] = static_cast<std::uint8_t>(byte);
}

}  // namespace

ByteSeq ParseCodes(std::string_view s) {
    ByteSeq result{};
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] == '<') {
            ++i;
            int n = 0;
            while (i < s.size() && s[i] != '>' && n != Rejected) {
                if (s[i] >= '0' && s[i] <= '9') {
                    // Past 255 the value is only ever rejected, so it stops
                    // growing there and can never wrap.
                    if (n <= 255) n = n * 10 + (s[i] - '0');
                    ++i;
                } else {
                    n = Rejected;  // i stays: the next pass takes this character
                }
            }
            if (i >= s.size() || n > 255) n = Rejected;
            if (n != Rejected) Append(result, n);
            // A closing ">" is left for the next pass, which drops it.
        } else if (s[i] == '>') {
            ++i;
        } else {
            Append(result, static_cast<unsigned char>(s[i]));
            ++i;
        }
    }
    return result;
}

bool IsLiteralByte(std::uint8_t b) { return (b >= 33 && b <= 59) || b == 61 || (b >= 63 && b <= 126); }

void ShowCode(Console& con, std::uint8_t b) {
    SetBright(con);
    if (IsLiteralByte(b)) {
        char ch = static_cast<char>(b);
        WriteText(con, std::string_view(&ch, 1));
        SetDim(con);
    } else {
        SetDim(con);
        char code[5] = {'<'};
        char* end = std::to_chars(code + 1, code + 4, b).ptr;
        *end++ = '>';
        WriteText(con, std::string_view(code, static_cast<std::size_t>(end - code)));
        SetBright(con);
        SetDim(con);
    }
}
