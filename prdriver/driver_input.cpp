// An input opened and read to its bounded start; lengths in words.
#include "prdriver/driver_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::string_view DriverInput::Tail() const {
    std::string_view bytes = Start.Bytes;
    // substr throws when its start lies past the end, so an input shorter than a record gets an
    // empty tail instead.
    return Whole() ? bytes.substr(DriverRecordSize) : std::string_view();
}

int OpenInput(const std::string& name) {
    // O_NOCTTY keeps a terminal named as input from becoming the controlling one; a file really
    // called "-" needs a path such as "./-".
    return name == "-" ? 0 : open(name.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
}

DriverInput ReadInput(const std::string& name) {
    DriverInput in;
    int fd = OpenInput(name);
    if (fd < 0) {
        in.Result = {ErrorCannotOpen, errno};
        return in;
    }
    in.Result = ReadInputStart(fd, DriverRecordSize + TailBound, in.Start);
    // Descriptor 0 is left open, as it may be the caller's standard input.
    if (fd != 0) close(fd);
    // A short input leaves Record zeroed, so test Whole() before using it.
    if (in.Whole()) std::memcpy(&in.Record, in.Start.Bytes.data(), DriverRecordSize);
    return in;
}

std::string WithCommas(std::uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: 21740 gets one at i = 2,
        // with 740 to come. Skipping i = 0 keeps 740 from becoming ",740".
        if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string BytesInWords(std::uint64_t n) { return WithCommas(n) + (n == 1 ? " byte" : " bytes"); }

std::string LengthInWords(const InputStart& start) {
    return (start.SizeKnown ? "" : "more than ") + BytesInWords(start.Size);
}

std::string TailInWords(const DriverInput& in) {
    if (!in.Start.SizeKnown) return "more than " + BytesInWords(TailBound);
    // Needs an input that is Whole(), since a Size below DriverRecordSize has no tail length to
    // subtract out.
    return in.Start.Size == DriverRecordSize ? "none" : BytesInWords(in.Start.Size - DriverRecordSize);
}
