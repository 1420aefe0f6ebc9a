// Apart from the rest of the notation, which needs no console.
#include "console/console.h"
#include "driver/code_notation.h"

// A byte that stands for itself is bright, a code in normal intensity;
// what follows is normal either way.
void ShowCode(Console& con, std::uint8_t b) {
    if (IsLiteralByte(b))
        SetBright(con);
    else
        SetDim(con);
    WriteText(con, CodeText(b));
    SetDim(con);
}
