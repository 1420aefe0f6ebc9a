// For tests alone: an output failure injected at a chosen call (the
// Console's FailOutputAfter and OutputErrno), so that what the editor does
// when its screen cannot be written is tested without a terminal that fails.
#pragma once

#include "console/console.h"

// Counts down the injected output failure; true when this call must fail.
inline bool OutputFails(Console& con) {
    if (con.FailOutputAfter < 0) return false;
    if (con.FailOutputAfter-- > 0) return false;
    con.Failure = con.OutputErrno;
    return true;
}
