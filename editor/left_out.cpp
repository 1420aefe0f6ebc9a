#include "editor/left_out.h"

#include <array>
#include <cstdint>

#include "driver/code_notation.h"
#include "driver/driver_record.h"

namespace {

// A rejected code as typed, from its "<" to its ">" or the text's end;
// shortened so that the line keeps to its row.
std::string RejectedCode(std::string_view typed, std::size_t open) {
    std::size_t end = typed.find('>', open);
    end = end == std::string_view::npos ? typed.size() : end + 1;
    std::string code(typed.substr(open, end - open));
    constexpr std::size_t Longest = 40;
    if (code.size() > Longest) code = code.substr(0, Longest - 4) + "...>";
    return code;
}

std::string FaultLine(std::string_view typed, const CodesRead& read) {
    switch (read.FirstFault) {
        case CodesRead::Fault::NotADigit:
            // A "<" inside a code means the one before it was never closed.
            if (typed[read.FaultAt] == '<') break;
            // The reader points at the character; the code opened before it.
            return "Left out: " + RejectedCode(typed, typed.rfind('<', read.FaultAt - 1)) +
                   " is not a code from 0 to 255.";
        case CodesRead::Fault::Over255:
            return "Left out: " + RejectedCode(typed, read.FaultAt) + " is not a code from 0 to 255.";
        case CodesRead::Fault::LoneClose:
            return "Left out: > alone (type <62> for the character).";
        case CodesRead::Fault::Unclosed:
            break;
    }
    return "Left out: < without its > (type <60> for the character).";
}

}  // namespace

std::string SequenceLeftOut(std::string_view typed) {
    std::array<std::uint8_t, ByteSeq::Capacity> kept{};
    CodesRead read = ReadCodes(typed, kept);
    if (read.FaultAt != CodesRead::None && read.FaultAt < read.OverflowAt) return FaultLine(typed, read);
    if (read.OverflowAt != CodesRead::None) return "Left out: everything past the 40th byte.";
    return "";
}

std::string DescriptionLeftOut(std::string_view typed) {
    if (typed.size() > decltype(DriverRecord::Description)::Capacity) return "Left out: everything past the 67th character.";
    return "";
}
