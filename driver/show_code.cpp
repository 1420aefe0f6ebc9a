// Apart from the rest of the notation, which needs no console.
#include "console/console.h"
#include "driver/code_notation.h"

#include <array>
#include <cstring>
#include <string_view>

void ShowCode(Console& con, std::uint8_t b) { ShowCodes(con, std::span(&b, 1)); }

// A byte that stands for itself is bright, a code in normal intensity;
// what follows is normal either way. Each run of one intensity is written
// at once: a window of sequences is thousands of codes.
void ShowCodes(Console& con, std::span<const std::uint8_t> bytes) {
    std::array<char, 320> run;
    for (std::size_t at = 0; at < bytes.size();) {
        bool literal = IsLiteralByte(bytes[at]);
        std::size_t size = 0;
        for (; at < bytes.size() && IsLiteralByte(bytes[at]) == literal && size + 8 <= run.size(); ++at) {
            // The table's whole entry: the bytes past its text are written
            // over by the next code's, or left out of what is written.
            std::memcpy(run.data() + size, code_texts::Codes.Text[bytes[at]].data(), 8);
            size += code_texts::Codes.Size[bytes[at]];
        }
        if (literal)
            SetBright(con);
        else
            SetDim(con);
        WriteText(con, std::string_view(run.data(), size));
        SetDim(con);
    }
}
