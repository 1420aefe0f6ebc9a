// Printable text with any mix of the control sequences and strings a
// terminal may send between its characters decodes to exactly that text.
// The input is read as a recipe: a locale byte, then tokens, each a kind
// byte and the bytes it takes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "console/keys.h"
#include "console/utf8.h"

namespace {

struct Recipe {
    const std::uint8_t* Data;
    std::size_t Left;
    bool Done() const { return Left == 0; }
    unsigned Next() {
        if (Left == 0) return 0;
        --Left;
        return *Data++;
    }
    unsigned Pick(unsigned n) { return Next() % n; }
};

struct Sample {
    bool Utf8;
    std::string Bytes;
    std::vector<int> Typed;  // the keys the text is
};

constexpr char32_t Utf8Chars[] = {U'é', U'Ü', U'ø', U'€', U'☺', U'═', U'ß', U'中', 0x10348};

// One printable character: its bytes, and the key it is typed as.
int PrintableChar(Recipe& r, bool utf8, std::string& out) {
    unsigned v = r.Next();
    if (v < 190) {
        char ch = static_cast<char>(0x20 + v % 95);
        out += ch;
        return ch;
    }
    if (!utf8) {
        auto b = static_cast<unsigned char>(0xA0 + v % 0x60);
        out += static_cast<char>(b);
        return KeyTyped(b);
    }
    char32_t ch = Utf8Chars[v % std::size(Utf8Chars)];
    AppendUtf8(out, ch);
    int byte = Cp437Byte(ch);
    return byte >= 128 ? byte : KeyTyped(ch);
}

// The 7-bit or the C1 form of an introducer (ESC and `final`).
void Introducer(Recipe& r, Sample& s, char final) {
    if (r.Pick(3) != 0) {
        s.Bytes += '\x1b';
        s.Bytes += final;
        return;
    }
    auto c1 = static_cast<unsigned char>(final + 0x40);
    if (s.Utf8) {
        AppendUtf8(s.Bytes, c1);
    } else {
        s.Bytes += static_cast<char>(c1);
    }
}

void Text(Recipe& r, Sample& s) {
    for (unsigned n = 1 + r.Pick(8); n > 0; --n) s.Typed.push_back(PrintableChar(r, s.Utf8, s.Bytes));
}

void Csi(Recipe& r, Sample& s) {
    Introducer(r, s, '[');
    unsigned params = r.Pick(9), intermediates = r.Pick(3);
    for (unsigned i = 0; i < params; ++i) s.Bytes += static_cast<char>(0x30 + r.Pick(16));
    for (unsigned i = 0; i < intermediates; ++i) s.Bytes += static_cast<char>(0x20 + r.Pick(16));
    char final = static_cast<char>(0x40 + r.Pick(63));
    s.Bytes += final;
    if (params == 0 && intermediates == 0 && final == 'M')  // X10 mouse: three bytes of any value
        for (int i = 0; i < 3; ++i) s.Bytes += static_cast<char>(0x20 + r.Pick(0xE0));
}

void SgrMouse(Recipe& r, Sample& s) {
    s.Bytes += "\x1b[<" + std::to_string(r.Pick(128)) + ";" + std::to_string(r.Next() * 9) + ";" +
               std::to_string(r.Next() * 7) + (r.Pick(2) ? "M" : "m");
}

void Ss3(Recipe& r, Sample& s) {
    Introducer(r, s, 'O');
    char final = static_cast<char>(0x20 + r.Pick(95));
    s.Bytes += final == 'M' ? 'P' : final;  // M is the keypad's Enter
}

void ControlString(Recipe& r, Sample& s) {
    static const char kinds[] = {']', 'P', '_', '^', 'X'};
    char kind = kinds[r.Pick(5)];
    Introducer(r, s, kind);
    for (unsigned n = r.Pick(40); n > 0; --n) {
        if (r.Pick(8) == 0)
            s.Bytes += static_cast<char>(0x08 + r.Pick(6));  // the format effectors a string may hold
        else
            PrintableChar(r, s.Utf8, s.Bytes);
    }
    unsigned end = r.Pick(kind == ']' ? 5 : 4);
    if (end == 0) {
        s.Bytes += "\x1b\\";
    } else if (end == 1) {
        if (s.Utf8)
            s.Bytes += "\xc2\x9c";
        else
            s.Bytes += '\x9c';
    } else if (end == 2) {
        s.Bytes += '\x18';  // CAN
    } else if (end == 3) {
        s.Bytes += '\x1a';  // SUB
    } else {
        s.Bytes += '\x07';
    }
}

void Paste(Recipe& r, Sample& s) {
    s.Bytes += "\x1b[200~";
    Text(r, s);
    s.Bytes += "\x1b[201~";
}

Sample Make(Recipe& r) {
    Sample s{(r.Next() & 1) != 0, {}, {}};
    while (!r.Done()) {
        switch (r.Pick(7)) {
        case 0: Text(r, s); break;
        case 1: Csi(r, s); break;
        case 2: SgrMouse(r, s); break;
        case 3: Ss3(r, s); break;
        case 4: ControlString(r, s); break;
        case 5: Paste(r, s); break;
        default: Text(r, s); break;
        }
    }
    return s;
}

std::string Hex(const std::string& bytes) {
    std::string out;
    char buf[4];
    for (unsigned char b : bytes) {
        std::snprintf(buf, sizeof buf, "%02x ", b);
        out += buf;
    }
    return out;
}

std::vector<int> DecodeAll(const std::string& bytes, bool utf8) {
    KeyDecoder d;
    if (!StartKeyDecoder(d, utf8, nullptr)) std::abort();
    std::size_t at = 0;
    NextByte next = [&](bool) { return at < bytes.size() ? static_cast<unsigned char>(bytes[at++]) : -1; };
    std::vector<int> keys;
    for (int key; (key = DecodeKey(d, next)) != KeyNone;) keys.push_back(key);
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Any bytes at all decode without harm, in either locale.
    std::string raw(reinterpret_cast<const char*>(data), size);
    DecodeAll(raw, true);
    DecodeAll(raw, false);

    Recipe r{data, size};
    Sample s = Make(r);
    std::vector<int> typed;
    for (int key : DecodeAll(s.Bytes, s.Utf8))
        if (key != KeyOther) typed.push_back(key);
    if (typed != s.Typed) {
        std::fprintf(stderr, "key_input_fuzzer: %s input decodes to other keys than its text\n%s\n",
                     s.Utf8 ? "UTF-8" : "single-byte", Hex(s.Bytes).c_str());
        std::fprintf(stderr, "expected:");
        for (int k : s.Typed) std::fprintf(stderr, " %d", k);
        std::fprintf(stderr, "\ngot:     ");
        for (int k : typed) std::fprintf(stderr, " %d", k);
        std::fprintf(stderr, "\n");
        std::abort();
    }
    return 0;
}
