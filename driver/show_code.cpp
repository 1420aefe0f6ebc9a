// Apart from the rest of the notation, which needs no console.
#include "console/console.h"
#include "driver/code_notation.h"

void ShowCode(Console& con, std::uint8_t b) {
    SetBright(con);
    if (IsLiteralByte(b)) {
        WriteText(con, CodeText(b));
        SetDim(con);
    } else {
        SetDim(con);
        WriteText(con, CodeText(b));
        SetBright(con);
        SetDim(con);
    }
}
