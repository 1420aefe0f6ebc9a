// Printable text with any mix of the control sequences and strings a
// terminal may send between its characters, and of its own key strings,
// decodes to exactly that text. The input is read as a recipe: a byte for
// the locale and the terminal, then tokens, each a kind byte and the bytes
// it takes.
#include <ncursesw/curses.h>
#include <ncursesw/term.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "console/keys.h"
#include "console/terminal.h"
#include "console/utf8.h"

namespace {

// Terminals whose key strings break the framing's rules in different ways
// (ESC [ [ A, ESC [ 3 $, ESC [ M), and common ones; the first has none.
const char* const TerminalNames[] = {nullptr, "linux", "rxvt-unicode", "cons25", "xterm-256color", "screen", "vt220"};

struct TerminalKeys {
    KeyStrings Keys;
    std::vector<std::string> Known;  // those the decoder goes by
    std::string Enter;               // the keypad's Enter, which is typed as Enter
};

std::vector<TerminalKeys> gTerminals;

void LoadTerminals() {
    for (const char* name : TerminalNames) {
        TerminalKeys t;
        int error = 0;
        if (name != nullptr) {
            if (setupterm(name, STDOUT_FILENO, &error) != OK) {
                std::fprintf(stderr, "key_input_fuzzer: %s is not in the terminal database\n", name);
                std::abort();
            }
            t.Keys = TerminalKeyStrings();
            del_curterm(cur_term);
        }
        KeyDecoder d;
        if (!StartKeyDecoder(d, true, t.Keys)) std::abort();
        t.Known = d.KnownKeys;
        for (const auto& [keyName, bytes] : t.Keys)
            if (keyName == "key_enter") t.Enter = bytes;
        gTerminals.push_back(std::move(t));
    }
}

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
    const TerminalKeys* Terminal;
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

// A sequence the terminal would read as one of its keys, or as the start
// of one, is no sequence there: the two cannot be told apart.
bool Ambiguous(const Sample& s, const std::string& seq) {
    for (const std::string& key : s.Terminal->Known)
        if (key != seq && (key.starts_with(seq) || seq.starts_with(key))) return true;
    return false;
}

// A sequence given in its 7-bit form (ESC and a byte, then the rest), sent
// as it is or, one time in three where there is one, with the C1 control
// in place of its first two bytes.
void Send(Recipe& r, Sample& s, const std::string& seq) {
    bool c1 = r.Pick(3) == 0 && seq[1] >= 0x40 && seq[1] <= 0x5F;
    if (Ambiguous(s, seq)) return;
    if (seq == s.Terminal->Enter) s.Typed.push_back('\r');
    if (!c1) {
        s.Bytes += seq;
        return;
    }
    auto control = static_cast<unsigned char>(seq[1] + 0x40);
    if (s.Utf8)
        AppendUtf8(s.Bytes, control);
    else
        s.Bytes += static_cast<char>(control);
    s.Bytes += seq.substr(2);
}

void Text(Recipe& r, Sample& s) {
    for (unsigned n = 1 + r.Pick(8); n > 0; --n) s.Typed.push_back(PrintableChar(r, s.Utf8, s.Bytes));
}

void Csi(Recipe& r, Sample& s) {
    std::string seq = "\x1b[";
    unsigned params = r.Pick(9), intermediates = r.Pick(3);
    for (unsigned i = 0; i < params; ++i) seq += static_cast<char>(0x30 + r.Pick(16));
    for (unsigned i = 0; i < intermediates; ++i) seq += static_cast<char>(0x20 + r.Pick(16));
    char final = static_cast<char>(0x40 + r.Pick(63));
    seq += final;
    if (params == 0 && intermediates == 0 && final == 'M')  // X10 mouse: three bytes of any value
        for (int i = 0; i < 3; ++i) seq += static_cast<char>(0x20 + r.Pick(0xE0));
    Send(r, s, seq);
}

void SgrMouse(Recipe& r, Sample& s) {
    Send(r, s, "\x1b[<" + std::to_string(r.Pick(128)) + ";" + std::to_string(r.Next() * 9) + ";" +
                   std::to_string(r.Next() * 7) + (r.Pick(2) ? "M" : "m"));
}

void Ss3(Recipe& r, Sample& s) {
    char final = static_cast<char>(0x20 + r.Pick(95));
    Send(r, s, std::string("\x1bO") + (final == 'M' ? 'P' : final));  // M is the keypad's Enter
}

void ControlString(Recipe& r, Sample& s) {
    static const char kinds[] = {']', 'P', '_', '^', 'X'};
    char kind = kinds[r.Pick(5)];
    std::string seq = std::string("\x1b") + kind;
    for (unsigned n = r.Pick(40); n > 0; --n) {
        if (r.Pick(8) == 0)
            seq += static_cast<char>(0x08 + r.Pick(5));  // format effectors; a carriage return would end it
        else
            PrintableChar(r, s.Utf8, seq);
    }
    unsigned end = r.Pick(kind == ']' ? 5 : 4);
    if (end == 0) {
        seq += "\x1b\\";
    } else if (end == 1) {
        if (s.Utf8)
            seq += "\xc2\x9c";
        else
            seq += '\x9c';
    } else if (end == 2) {
        seq += '\x18';  // CAN
    } else if (end == 3) {
        seq += '\x1a';  // SUB
    } else {
        seq += '\x07';
    }
    Send(r, s, seq);
}

void Paste(Recipe& r, Sample& s) {
    s.Bytes += "\x1b[200~";
    Text(r, s);
    s.Bytes += "\x1b[201~";
}

// One of the terminal's own key strings: a key without a character.
void TerminalKey(Recipe& r, Sample& s) {
    const auto& known = s.Terminal->Known;
    if (known.empty()) return;
    Send(r, s, known[r.Pick(static_cast<unsigned>(known.size()))]);
}

Sample Make(Recipe& r) {
    unsigned setting = r.Next();
    Sample s{(setting & 1) != 0, &gTerminals[(setting >> 1) % gTerminals.size()], {}, {}};
    while (!r.Done()) {
        switch (r.Pick(8)) {
        case 0: Text(r, s); break;
        case 1: Csi(r, s); break;
        case 2: SgrMouse(r, s); break;
        case 3: Ss3(r, s); break;
        case 4: ControlString(r, s); break;
        case 5: Paste(r, s); break;
        case 6: TerminalKey(r, s); break;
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

std::vector<int> DecodeAll(const std::string& bytes, bool utf8, const TerminalKeys& terminal) {
    KeyDecoder d;
    if (!StartKeyDecoder(d, utf8, terminal.Keys)) std::abort();
    std::size_t at = 0;
    NextByte next = [&](Wait) { return at < bytes.size() ? static_cast<unsigned char>(bytes[at++]) : -1; };
    std::vector<int> keys;
    for (int key; (key = DecodeKey(d, next)) != KeyNone;) keys.push_back(key);
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    LoadTerminals();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Recipe r{data, size};
    Sample s = Make(r);

    // Any bytes at all decode without harm, in either locale.
    std::string raw(reinterpret_cast<const char*>(data), size);
    DecodeAll(raw, true, *s.Terminal);
    DecodeAll(raw, false, *s.Terminal);

    std::vector<int> typed;
    for (int key : DecodeAll(s.Bytes, s.Utf8, *s.Terminal))
        if (key != KeyOther) typed.push_back(key);
    if (typed != s.Typed) {
        const char* term = TerminalNames[s.Terminal - gTerminals.data()];
        std::fprintf(stderr, "key_input_fuzzer: %s input for %s decodes to other keys than its text\n%s\n",
                     s.Utf8 ? "UTF-8" : "single-byte", term ? term : "no terminal", Hex(s.Bytes).c_str());
        std::fprintf(stderr, "expected:");
        for (int k : s.Typed) std::fprintf(stderr, " %d", k);
        std::fprintf(stderr, "\ngot:     ");
        for (int k : typed) std::fprintf(stderr, " %d", k);
        std::fprintf(stderr, "\n");
        std::abort();
    }
    return 0;
}
