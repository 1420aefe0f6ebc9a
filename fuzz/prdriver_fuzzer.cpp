// Any 21,740 bytes as a driver: show gives 7-bit ASCII without a control
// character, and build of that text gives the same bytes back. Any input
// at all, of a known length or not, prints as textconv's text, which
// builds to its first record where it holds one. The same input read as a
// text must build or fail cleanly, and what it builds shows and builds
// again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "prdriver/text_form.h"
#include "prdriver/textconv.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "prdriver_fuzzer: %s\n", what);
    std::abort();
}

DriverRecord RecordOf(const std::uint8_t* data, std::size_t size) {
    DriverRecord r;
    ClearDriver(r);
    std::memcpy(&r, data, size < DriverRecordSize ? size : DriverRecordSize);
    return r;
}

void CheckPrintable(const std::string& text, const char* what) {
    for (char ch : text)
        if (ch != '\n' && (ch < 32 || ch > 126)) Fail(what);
}

void CheckTextconv(const std::uint8_t* data, std::size_t size, bool sizeKnown) {
    InputStart start{std::string(reinterpret_cast<const char*>(data), size), size, sizeKnown};
    std::string text = TextconvText(start);
    if (text.empty() || text.back() != '\n') Fail("textconv printed no whole line");
    CheckPrintable(text, "textconv wrote a byte that is no printable ASCII");
    if (size < DriverRecordSize) return;
    DriverRecord back;
    ClearDriver(back);
    if (BuildText(text, back)) Fail("build refused textconv's text of a driver");
    if (std::memcmp(&back, data, sizeof back) != 0) Fail("textconv's text did not build to the first record");
}

void CheckRoundTrip(const DriverRecord& r) {
    std::string text = ShowText(r);
    CheckPrintable(text, "show wrote a byte that is no printable ASCII");
    DriverRecord back;
    ClearDriver(back);
    if (BuildText(text, back)) Fail("build refused what show wrote");
    if (std::memcmp(&back, &r, sizeof r) != 0) Fail("build did not give back the shown bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckRoundTrip(RecordOf(data, size));
    CheckTextconv(data, size, true);
    CheckTextconv(data, size, false);

    DriverRecord built;
    ClearDriver(built);
    DriverRecord before = built;
    // Without its header a text stops at the first line; most inputs get one.
    std::string text(reinterpret_cast<const char*>(data), size);
    if (size > 0 && data[0] != 'p') text = std::string(TextHeader) + "\n" + text;
    auto error = BuildText(text, built);
    if (error) {
        if (std::memcmp(&built, &before, sizeof built) != 0) Fail("a failed build changed the record");
        if (error->Line == 0 || error->Column == 0 || error->Message.empty()) Fail("an error without its place");
    } else {
        CheckRoundTrip(built);
    }
    return 0;
}
