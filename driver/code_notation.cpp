#include "driver/code_notation.h"

namespace {

constexpr int Rejected = -1;

struct Reader {
    std::span<std::uint8_t> Into;
    CodesRead Read;

    // With room for two, "a<66>c" stores two bytes, sets OverflowAt to 5, where "c" stands, and
    // counts 3.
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

}  // namespace

CodesRead ReadCodes(std::string_view s, std::span<std::uint8_t> into) {
    Reader r{into, {}};
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] == '<') {
            std::size_t open = i;
            ++i;
            // Starting from 0 makes "<>" read as the byte 0.
            int n = 0;
            while (i < s.size() && s[i] != '>' && n != Rejected) {
                if (s[i] >= '0' && s[i] <= '9') {
                    // Past 255 the value is only ever rejected, so it stops
                    // growing there and can never wrap.
                    if (n <= 255) n = n * 10 + (s[i] - '0');
                    ++i;
                } else {
                    // In "<1x>" the fault is at 2, then "x" is read as a plain byte and the ">" as
                    // a lone one, whose fault is not kept because the first stands.
                    r.Fault(i, CodesRead::Fault::NotADigit);
                    n = Rejected;  // i stays: the next pass takes this character
                }
            }
            // Tested before the range, so "<300" at the end of the text is reported as unclosed,
            // not as over 255.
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

