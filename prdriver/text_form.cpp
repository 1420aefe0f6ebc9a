// A record written as its text line by line, and a text read back into
// a record, checked as it is read.
#include "prdriver/text_form.h"

#include <array>
#include <charconv>
#include <type_traits>

#include "console/cp437.h"
#include "console/utf8.h"
#include "driver/code_notation.h"

namespace {

// Places of the lines in record order: the description's value, length and
// tail, then for <INIT>, <FINI> and each of the 256 entries its mark and
// its two sequences with their lengths and tails.
constexpr std::uint32_t EntriesFrom = 3;
constexpr std::uint32_t EntrySlots = 7;
constexpr std::uint32_t EntryCount = 2 + 256;
constexpr std::uint32_t SlotCount = EntriesFrom + EntrySlots * EntryCount;
enum : std::uint32_t { MarkSlot = 0, BeginSlot = 1, EndSlot = 4 };
enum : std::uint32_t { ValuePart = 0, LengthPart = 1, TailPart = 2 };

constexpr std::string_view Separator = ": ";
constexpr std::string_view LengthWord = " length";
constexpr std::string_view TailWord = " tail";
constexpr std::string_view MarkWord = " mark";
constexpr std::string_view BeginWord = "[beg]";
constexpr std::string_view EndWord = "[end]";

// One counted string of the record, whatever its capacity; Byte is const
// for showing.
template <class Byte>
struct StringField {
    Byte* Length;
    Byte* Content;
    std::size_t Capacity;
};

template <class Record>
auto& EntryAt(Record& r, std::uint32_t e) {
    return e == 0 ? r.Init : e == 1 ? r.Fini : r.Codes[e - 2];
}

template <std::size_t N, class String>
auto FieldOf(String& s) {
    return StringField<std::remove_reference_t<decltype((s.Length))>>{&s.Length, s.Content, N};
}

// The counted string whose value line has this slot.
template <class Record>
auto StringAt(Record& r, std::uint32_t slot) {
    if (slot < EntriesFrom) return FieldOf<67>(r.Description);
    auto& entry = EntryAt(r, (slot - EntriesFrom) / EntrySlots);
    return (slot - EntriesFrom) % EntrySlots == BeginSlot ? FieldOf<40>(entry.BeginSeq) : FieldOf<40>(entry.EndSeq);
}

std::string EntryName(std::uint32_t e) {
    if (e == 0) return "<INIT>";
    if (e == 1) return "<FINI>";
    return EntryKey(static_cast<std::uint8_t>(e - 2));
}

// What the editor leaves in a mark: the entry's byte while a sequence holds
// something, else 0; entry 0, <INIT> and <FINI> are never marked.
std::uint16_t ExpectedMark(const CodeEntry& entry, std::uint32_t e) {
    if (e < 2) return 0;
    return entry.BeginSeq.Length != 0 || entry.EndSeq.Length != 0 ? static_cast<std::uint16_t>(e - 2) : 0;
}

void AppendCodes(std::string& out, const std::uint8_t* bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out += CodeText(bytes[i]);
}

// A description reads as words, so its inner spaces are spaces; those at
// either end, which a hand edit would lose unseen, stay codes.
void AppendWords(std::string& out, const std::uint8_t* bytes, std::size_t n) {
    std::size_t first = 0, last = n;
    while (first < n && bytes[first] == ' ') ++first;
    while (last > first && bytes[last - 1] == ' ') --last;
    for (std::size_t i = 0; i < n; ++i) {
        if (bytes[i] == ' ' && i > first && i < last)
            out += ' ';
        else
            out += CodeText(bytes[i]);
    }
}

void AppendNumber(std::string& out, unsigned value) {
    char digits[8];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// Both sequences zero, tails included: the entry has no line to show.
bool HoldsNothing(const CodeEntry& entry) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&entry.BeginSeq);
    for (std::size_t i = 0; i < 2 * sizeof(ByteSeq); ++i)
        if (bytes[i] != 0) return false;
    return true;
}

// Calls sink(order, line) for each line after the header; one buffer
// serves every line.
template <class Sink>
void ForEachLine(const DriverRecord& r, Sink&& sink) {
    std::string line;
    auto string_lines = [&](std::uint32_t slot, std::string_view key, std::string_view word) {
        auto f = StringAt(r, slot);
        std::size_t length = *f.Length;
        auto start = [&](std::string_view what) { line.assign(key).append(word).append(what).append(Separator); };
        if (length != 0) {
            start("");
            (slot == 0 ? AppendWords : AppendCodes)(line, f.Content, length < f.Capacity ? length : f.Capacity);
            sink(slot + ValuePart, line);
        }
        if (length > f.Capacity) {
            start(LengthWord);
            AppendNumber(line, static_cast<unsigned>(length));
            sink(slot + LengthPart, line);
            return;
        }
        std::size_t end = f.Capacity;
        while (end > length && f.Content[end - 1] == 0) --end;
        if (end > length) {
            start(TailWord);
            AppendCodes(line, f.Content + length, end - length);
            sink(slot + TailPart, line);
        }
    };
    string_lines(0, "<DESC>", "");
    for (std::uint32_t e = 0; e < EntryCount; ++e) {
        const CodeEntry& entry = EntryAt(r, e);
        bool odd_mark = GetMark(entry) != ExpectedMark(entry, e);
        if (!odd_mark && HoldsNothing(entry)) continue;  // most of them
        std::uint32_t base = EntriesFrom + e * EntrySlots;
        std::string name = EntryName(e);
        if (odd_mark) {
            line.assign(name).append(MarkWord).append(Separator);
            AppendNumber(line, GetMark(entry));
            sink(base + MarkSlot, line);
        }
        string_lines(base + BeginSlot, name, e < 2 ? "" : BeginWord);
        string_lines(base + EndSlot, name, EndWord);
    }
}

// ---- Reading ----

bool EndsWith(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// The byte a key names in the command form, if it names exactly one.
std::optional<std::uint8_t> EntryByte(std::string_view name) {
    std::uint8_t byte[1];
    CodesRead read = ReadCodes(name, byte);
    if (read.FaultAt != CodesRead::None || read.Count != 1) return std::nullopt;
    return byte[0];
}

std::optional<std::uint32_t> EntryOf(std::string_view name) {
    if (name == "<INIT>") return 0;
    if (name == "<FINI>") return 1;
    if (auto byte = EntryByte(name)) return 2 + std::uint32_t{*byte};
    return std::nullopt;
}

// The slot a key stands for; the keywords in lower case too, as the
// editor takes its commands.
std::optional<std::uint32_t> SlotOf(std::string_view written) {
    std::string_view key = written;
    std::string upper;
    for (std::string_view word : {"<desc>", "<init>", "<fini>"}) {
        if (key.substr(0, word.size()) != word) continue;
        upper = written;
        for (std::size_t i = 1; i + 1 < word.size(); ++i) upper[i] = static_cast<char>(upper[i] - 'a' + 'A');
        key = upper;
    }
    std::uint32_t part = ValuePart;
    if (EndsWith(key, LengthWord)) {
        part = LengthPart;
        key.remove_suffix(LengthWord.size());
    } else if (EndsWith(key, TailWord)) {
        part = TailPart;
        key.remove_suffix(TailWord.size());
    } else if (EndsWith(key, MarkWord)) {
        key.remove_suffix(MarkWord.size());
        auto e = EntryOf(key);
        if (!e) return std::nullopt;
        return EntriesFrom + *e * EntrySlots + MarkSlot;
    }
    if (key == "<DESC>") return part;
    std::uint32_t sequence = BeginSlot;
    if (EndsWith(key, EndWord)) {
        sequence = EndSlot;
        key.remove_suffix(EndWord.size());
    } else if (EndsWith(key, BeginWord)) {
        key.remove_suffix(BeginWord.size());
        if (key == "<INIT>" || key == "<FINI>") return std::nullopt;  // theirs is the plain key
    } else if (key != "<INIT>" && key != "<FINI>") {
        return std::nullopt;
    }
    auto e = EntryOf(key);
    if (!e) return std::nullopt;
    return EntriesFrom + *e * EntrySlots + sequence + part;
}

struct Given {
    std::size_t Line = 0;  // 0: not given
    std::size_t Column = 0;
    std::string_view Key;
    std::string_view Value;
};

struct Failure {
    TextError Error;
};

[[noreturn]] void Fail(std::size_t line, std::size_t column, std::string message) {
    throw Failure{{line, column, std::move(message)}};
}

// A key or format as written, but never a whole line of any length.
std::string Quoted(std::string_view s) {
    constexpr std::size_t Most = 40;
    std::string quoted = "\"";
    quoted.append(s.substr(0, Most)).append(s.size() > Most ? "...\"" : "\"");
    return quoted;
}

std::string FaultMessage(CodesRead::Fault fault) {
    switch (fault) {
        case CodesRead::Fault::Unclosed: return "a code without its closing \">\"";
        case CodesRead::Fault::NotADigit: return "a code holds only digits";
        case CodesRead::Fault::Over255: return "a code above 255";
        case CodesRead::Fault::LoneClose: return "a \">\" outside a code; write it as <62>";
    }
    return "bad code";
}

// The value read into room bytes; a fault or an overflow fails the build.
std::size_t ReadValue(const Given& g, std::span<std::uint8_t> into, std::size_t room, std::string_view what) {
    CodesRead read = ReadCodes(g.Value, into.first(room));
    if (read.FaultAt != CodesRead::None) Fail(g.Line, g.Column + read.FaultAt, FaultMessage(read.FirstFault));
    if (read.Count > room) Fail(g.Line, g.Column + read.OverflowAt, Quoted(g.Key) + std::string(what));
    return read.Count;
}

unsigned ReadNumber(const Given& g, unsigned low, unsigned high, const std::string& what) {
    unsigned value = 0;
    const char* begin = g.Value.data();
    const char* end = begin + g.Value.size();
    auto [ptr, ec] = std::from_chars(begin, end, value);
    if (g.Value.empty() || g.Value[0] == '+' || ptr != end || ec != std::errc{} || value < low || value > high)
        Fail(g.Line, g.Column, what);
    return value;
}

// The header: its own text, or one naming another format.
void ReadHeader(std::string_view line, std::size_t number) {
    if (line == TextHeader) return;
    constexpr std::string_view Lead = "prdriver driver text, format ";
    if (line.substr(0, Lead.size()) == Lead)
        Fail(number, Lead.size() + 1,
             "format " + Quoted(line.substr(Lead.size())) + " is not one this prdriver reads; it reads format " +
                 std::to_string(TextFormat));
    Fail(number, 1, "not a driver text: its first line must be " + Quoted(TextHeader));
}

std::string Hex(char32_t ch) {
    char digits[8];
    auto end = std::to_chars(digits, digits + sizeof digits, static_cast<std::uint32_t>(ch), 16).ptr;
    std::string out(digits, end);
    for (char& c : out) c = static_cast<char>(c >= 'a' ? c - 'a' + 'A' : c);
    return std::string(out.size() < 4 ? 4 - out.size() : 0, '0') + out;
}

// What a character outside ASCII would have meant: the editor stores a
// typed character of code page 437 as its byte there, so that byte is the
// hint; a byte that begins no UTF-8 character is named as it is.
[[noreturn]] void FailOutsideAscii(std::string_view line, std::size_t i, std::size_t number) {
    std::size_t end = i;
    char32_t ch = NextUtf8(line, end);
    auto b = static_cast<unsigned char>(line[i]);
    // A text in another encoding is told as such, not hinted byte by byte.
    std::string_view first2 = line.substr(0, 2);
    if (i == 0 && number == 1 && (first2 == "\xff\xfe" || first2 == "\xfe\xff"))
        Fail(number, 1, "the text begins with a UTF-16 byte order mark; save it as UTF-8 or ASCII");
    if (ch == 0xFFFD && end == i + 1)
        Fail(number, i + 1, "a byte that is no UTF-8 (" + std::to_string(b) +
                                "); the text is read as UTF-8: save it so, or write a byte that is meant as <" +
                                std::to_string(b) + ">");
    std::string shown(line.substr(i, end - i));
    int code = Cp437Byte(ch);
    if (ch == 0xFEFF && i == 0 && number == 1)
        Fail(number, 1, "the text begins with a UTF-8 byte order mark; save it without one");
    if (code < 0 || ch < 0xA0)
        Fail(number, i + 1, "a character outside 7-bit ASCII (U+" + Hex(ch) +
                                ") that code page 437 does not hold; write the byte it stands for in <###> form");
    Fail(number, i + 1, "a character outside 7-bit ASCII (" + shown + "); write it as <" + std::to_string(code) +
                            ">, its code in code page 437, as the editor stores it");
}

void CheckCharacters(std::string_view line, std::size_t number) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        auto b = static_cast<unsigned char>(line[i]);
        if (b == '\r' && i + 1 == line.size())
            Fail(number, i + 1, "the text has CR LF line ends; prdriver reads lines ended by LF alone");
        if (b == '\r')
            Fail(number, i + 1, "a control character (byte 13); write it as <13> (lines end with LF alone)");
        if (b == 0)
            Fail(number, i + 1, "a NUL byte, as a UTF-16 text has; save the text as UTF-8 or ASCII, or write a NUL "
                                "that is meant as <0>");
        if (b < 32 || b == 127)
            Fail(number, i + 1, "a control character (byte " + std::to_string(b) + "); write it as <" +
                                    std::to_string(b) + ">");
        if (b > 127) FailOutsideAscii(line, i, number);
    }
}

// "#[beg]: x" or "# mark: 1" would be a line of the entry of "#" were "#"
// not the comment sign: such a line is never silently nothing.
void CheckComment(std::string_view line, std::size_t number) {
    if (line.empty() || line[0] != '#') return;
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && SlotOf(line.substr(0, colon)))
        Fail(number, 1, "a comment that reads as a line of the entry of #; write the key of # as <35>");
}

bool IsNothing(std::string_view line) {
    std::size_t first = line.find_first_not_of(' ');
    return first == std::string_view::npos || line[first] == '#';
}

void Build(std::string_view text, DriverRecord& out) {
    // A CR in a text without a single LF ends its lines; anywhere else it
    // is a stray control character.
    if (std::size_t cr = text.find('\r'); cr != std::string_view::npos && text.find('\n') == std::string_view::npos)
        Fail(1, cr + 1, "the text has CR line ends; prdriver reads lines ended by LF alone");
    std::vector<Given> given(SlotCount);
    bool header = false;
    std::size_t number = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t nl = text.find('\n', at);
        std::string_view line = text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
        at = nl == std::string_view::npos ? text.size() : nl + 1;
        ++number;
        if (IsNothing(line)) {
            CheckComment(line, number);
            continue;
        }
        CheckCharacters(line, number);
        if (!header) {
            ReadHeader(line, number);
            header = true;
            continue;
        }
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) Fail(number, 1, "not a KEY: VALUE line");
        std::string_view key = line.substr(0, colon);
        std::size_t value_at = colon + 1;
        if (value_at < line.size()) {
            if (line[value_at] != ' ') Fail(number, value_at + 1, "a space must follow the \":\"");
            ++value_at;
        }
        std::string_view value = line.substr(value_at);
        if (!value.empty() && value.back() == ' ') {
            std::size_t spaces_from = value.find_last_not_of(' ') + 1;  // 0 when all are spaces
            Fail(number, value_at + spaces_from + 1, "a space at the end of a value: write it as <32>");
        }
        auto slot = SlotOf(key);
        if (!slot) Fail(number, 1, "unknown key " + Quoted(key));
        Given& g = given[*slot];
        if (g.Line != 0)
            Fail(number, 1, Quoted(key) + " given twice (first on line " + std::to_string(g.Line) + ")");
        g = {number, value_at + 1, key, value};
    }
    if (!header) Fail(number + 1, 1, "not a driver text: it is empty");

    DriverRecord r{};
    auto build_string = [&](std::uint32_t slot) {
        auto f = StringAt(r, slot);
        std::span<std::uint8_t> content(f.Content, f.Capacity);
        std::string room = std::to_string(f.Capacity);
        std::size_t length = 0;
        if (const Given& v = given[slot + ValuePart]; v.Line != 0)
            length = ReadValue(v, content, f.Capacity, " holds at most " + room + " bytes");
        *f.Length = static_cast<std::uint8_t>(length);
        if (const Given& l = given[slot + LengthPart]; l.Line != 0)
            *f.Length = static_cast<std::uint8_t>(ReadNumber(
                l, static_cast<unsigned>(f.Capacity) + 1, 255,
                "a length line gives a length byte over the capacity: " + std::to_string(f.Capacity + 1) + " to 255"));
        if (const Given& t = given[slot + TailPart]; t.Line != 0) {
            if (given[slot + LengthPart].Line != 0)
                Fail(t.Line, 1, "no tail follows a length over the capacity; the value holds all " + room + " bytes");
            ReadValue(t, content.subspan(length), f.Capacity - length,
                      " runs past the field's " + room + " bytes");
        }
    };
    build_string(0);
    for (std::uint32_t e = 0; e < EntryCount; ++e) {
        std::uint32_t base = EntriesFrom + e * EntrySlots;
        build_string(base + BeginSlot);
        build_string(base + EndSlot);
        CodeEntry& entry = EntryAt(r, e);
        if (const Given& m = given[base + MarkSlot]; m.Line != 0)
            SetMark(entry, static_cast<std::uint16_t>(ReadNumber(m, 0, 65535, "a mark is a number from 0 to 65535")));
        else
            SetMark(entry, ExpectedMark(entry, e));
    }
    out = r;
}

}  // namespace

std::string EntryKey(std::uint8_t byte) {
    if (byte == '#' || byte == ':') return "<" + std::to_string(byte) + ">";
    return std::string(CodeText(byte));
}

std::vector<TextLine> TextLines(const DriverRecord& record) {
    std::vector<TextLine> lines;
    ForEachLine(record, [&](std::uint32_t order, const std::string& line) { lines.push_back({order, line}); });
    return lines;
}

std::string ShowText(const DriverRecord& record) {
    std::string text;
    text.reserve(4096);
    text.append(TextHeader).push_back('\n');
    ForEachLine(record, [&](std::uint32_t, const std::string& line) { text.append(line).push_back('\n'); });
    return text;
}

std::optional<TextError> BuildText(std::string_view text, DriverRecord& record) {
    try {
        Build(text, record);
    } catch (const Failure& failure) {
        return failure.Error;
    }
    return std::nullopt;
}
