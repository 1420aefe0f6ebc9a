// Any input as text: a driver as show writes it, the rest as comment
// lines of its bytes.
#include "prdriver/textconv.h"

#include <cstring>

#include "driver/code_notation.h"
#include "prdriver/driver_input.h"
#include "prdriver/text_form.h"

namespace {

// Comment lines, so that the driver text among them still builds.
void AppendBytes(std::string& out, std::string_view bytes, std::uint64_t first) {
    // Empty input adds no line, and substr cuts the last one short: 70 bytes give lines of 32, 32
    // and 6.
    for (std::size_t at = 0; at < bytes.size(); at += BytesPerLine) {
        out.append("# byte ").append(WithCommas(first + at)).append(": ");
        for (char b : bytes.substr(at, BytesPerLine)) out.append(CodeText(static_cast<std::uint8_t>(b)));
        out.push_back('\n');
    }
}

}  // namespace

std::string TextconvText(const InputStart& start) {
    std::string_view bytes = start.Bytes;
    bool whole = bytes.size() >= DriverRecordSize;
    // All three must hold: 21,740 bytes from an input of unknown size may be only its beginning,
    // so that takes the path with notes.
    if (whole && start.SizeKnown && start.Size == DriverRecordSize && bytes.size() == DriverRecordSize) {
        DriverRecord record;
        std::memcpy(&record, bytes.data(), sizeof record);
        return ShowText(record);
    }
    std::string out = "# " + LengthInWords(start) + ", not " + WithCommas(DriverRecordSize);
    std::uint64_t first = 0;
    if (whole) {
        out += ": a driver in the first " + WithCommas(DriverRecordSize) + ", then the bytes past it\n";
        DriverRecord record;
        std::memcpy(&record, bytes.data(), sizeof record);
        // The note before it is a comment line, which build accepts ahead of the header.
        out += ShowText(record);
        // Moves on together with first, so the next line's number is still the place in the whole
        // input, 21,740.
        bytes.remove_prefix(DriverRecordSize);
        first = DriverRecordSize;
    } else {
        out += ": not a driver\n";
    }
    AppendBytes(out, bytes, first);
    // Back to the count of all bytes held, driver included. The subtraction below is unsigned and
    // runs only when Size is larger.
    std::uint64_t shown = first + bytes.size();
    if (!start.SizeKnown)
        out += "# more bytes follow\n";
    else if (start.Size > shown)
        out += "# " + WithCommas(start.Size - shown) + (start.Size - shown == 1 ? " more byte follows\n" : " more bytes follow\n");
    return out;
}
