// Apart from the rest of the notation, which needs no console.
#include "console/console.h"
#include "driver/code_notation.h"

#include <array>
#include <cstring>
#include <string_view>

void ShowCode(Console& con, std::uint8_t b) { ShowCodes(con, std::span(&b, 1)); }

namespace {

// Each code's cells, eight to an entry as its text is, so that they are
// copied whole.
using CodeCells = std::array<Cell, 8>;
constexpr std::array<CodeCells, 256> MakeCodeCells() {
    std::array<CodeCells, 256> cells{};
    for (std::size_t b = 0; b < 256; ++b)
        for (std::size_t i = 0; i < code_texts::Codes.Size[b]; ++i)
            cells[b][i] = Cell{static_cast<std::uint8_t>(code_texts::Codes.Text[b][i]),
                               IsLiteralByte(static_cast<std::uint8_t>(b))};
    return cells;
}
constexpr std::array<CodeCells, 256> Cells = MakeCodeCells();

}  // namespace

// A byte that stands for itself is bright, a code in normal intensity;
// what follows is normal either way. The cells are made here and written
// at once: a window of sequences is thousands of codes, and a write for
// each run of one intensity cost more than the codes.
void ShowCodes(Console& con, std::span<const std::uint8_t> bytes) {
    // Kept, not made each time: a cell's constructor would clear them all
    // for every code.
    static std::array<Cell, 320> run;
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t size = 0;
        for (; at < bytes.size() && size + 8 <= run.size(); ++at) {
            // The whole entry: the cells past its code are written over by
            // the next code's, or left out of what is written.
            std::memcpy(static_cast<void*>(run.data() + size), Cells[bytes[at]].data(), sizeof(CodeCells));
            size += code_texts::Codes.Size[bytes[at]];
        }
        WriteCells(con, std::span<const Cell>(run.data(), size));
        SetDim(con);
    }
}
