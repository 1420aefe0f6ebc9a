// Any typed line: the result fits a sequence, and what ShowCode writes for
// it reads back as the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/console.h"
#include "driver/code_notation.h"

namespace {

constexpr std::size_t TypedLine = LineCapacity;  // the most a dialog asks for

[[noreturn]] void Fail(const char* what, std::size_t index) {
    std::fprintf(stderr, "parse_codes_fuzzer: %s (byte %zu)\n", what, index);
    std::abort();
}

std::size_t CellsWritten(const Screen& s) {
    return static_cast<std::size_t>(s.Row - 1) * ScreenColumns + static_cast<std::size_t>(s.Column - 1);
}

const Cell& NthCell(const Screen& s, std::size_t n) { return s.Cells[n / ScreenColumns][n % ScreenColumns]; }

// Shows the bytes from the top left of a cleared screen, checks how each
// one looks, and returns the text the screen then holds. Forty codes of
// five cells fit the screen with room to spare, so nothing scrolls.
std::string ShowAndReadBack(const std::uint8_t* bytes, std::size_t count) {
    Console con;
    ClearScreen(con);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t b = bytes[i];
        // Whatever the intensity before, it is dim after.
        if (i % 2 == 0)
            SetBright(con);
        else
            SetDim(con);
        std::size_t from = CellsWritten(con.Model);
        ShowCode(con, b);
        std::size_t to = CellsWritten(con.Model);
        if (con.Model.Bright) Fail("ShowCode left the intensity bright", i);
        if (IsLiteralByte(b)) {
            if (to != from + 1 || NthCell(con.Model, from) != Cell{b, true})
                Fail("a literal byte is not itself, bright", i);
        } else {
            std::string expected = "<" + std::to_string(b) + ">";
            if (to - from != expected.size()) Fail("a code has the wrong width", i);
            for (std::size_t k = 0; k < expected.size(); ++k)
                if (NthCell(con.Model, from + k) != Cell{static_cast<std::uint8_t>(expected[k]), false})
                    Fail("a code is not <n>, dim", i);
        }
    }
    std::string text;
    for (std::size_t n = 0, end = CellsWritten(con.Model); n < end; ++n)
        text += static_cast<char>(NthCell(con.Model, n).Byte);
    return text;
}

void CheckRoundTrip(const std::uint8_t* bytes, std::size_t count) {
    ByteSeq back = ParseCodes(ShowAndReadBack(bytes, count));
    if (back.Length != count) Fail("the shown text reads back with another length", back.Length);
    for (std::size_t i = 0; i < count; ++i)
        if (back.Content[i] != bytes[i]) Fail("the shown text reads back as another byte", i);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size < TypedLine ? size : TypedLine);
    ByteSeq parsed = ParseCodes(text);
    if (parsed.Length > ByteSeq::Capacity) Fail("the result is longer than a sequence", parsed.Length);
    CheckRoundTrip(parsed.Content, parsed.Length);

    // Any sequence at all, not only what a parse can give.
    CheckRoundTrip(data, size < ByteSeq::Capacity ? size : ByteSeq::Capacity);
    return 0;
}
