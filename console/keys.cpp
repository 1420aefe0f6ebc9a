#include "console/keys.h"

#include <termkey.h>

#include <cstring>
#include <string_view>

#include "console/cp437.h"

// libtermkey turns whole sequences into keys, by terminfo and its own
// tables. The framing below runs first, for what it leaves to the input:
// APC, PM and SOS strings, OSC ended by BEL, CAN and SUB, C1 controls as
// UTF-8, and a key that breaks off a sequence. Strings never reach it.

namespace {

constexpr int Esc = 0x1B;
constexpr int Bel = 0x07;
constexpr int Can = 0x18;
constexpr int Sub = 0x1A;
constexpr int Utf8C1Lead = 0xC2;
// No key sends a longer one; a longer one is read to its end and dropped.
constexpr std::size_t MaxSequence = 64;
// Not a key press: a report or reply, read whole and passed over.
constexpr int NoKeyPress = -2;

constexpr int DefaultEscapeDelayMs = 50;

bool IsC1(int b) { return b >= 0x80 && b <= 0x9F; }
bool IsCancel(int b) { return b == Can || b == Sub; }

void Push(KeyDecoder& d, std::string_view bytes) { termkey_push_bytes(d.Keys.get(), bytes.data(), bytes.size()); }
void Push(KeyDecoder& d, int b) {
    char ch = static_cast<char>(b);
    Push(d, std::string_view(&ch, 1));
}

void Step(KeyDecoder& d, int b);

void AfterEscape(KeyDecoder& d, int b) {
    d.State = Framing::Ground;
    switch (b) {
    case '[':
        d.State = Framing::Csi;
        d.Held = "\x1b[";
        return;
    case 'P':  // DCS
    case ']':  // OSC
    case 'X':  // SOS
    case '^':  // PM
    case '_':  // APC
        d.State = Framing::String;
        d.OscString = b == ']';
        return;
    case Esc:  // the first was Escape itself, or Alt with the next
        Push(d, Esc);
        d.State = Framing::Escape;
        return;
    default:
        if (IsCancel(b)) return;
        Push(d, std::string{static_cast<char>(Esc), static_cast<char>(b)});
    }
}

void InCsi(KeyDecoder& d, int b) {
    bool tooLong = d.State == Framing::CsiTooLong;
    if (b >= 0x20 && b <= 0x3F) {  // parameter and intermediate bytes
        if (!tooLong) d.Held += static_cast<char>(b);
        if (d.Held.size() > MaxSequence) {
            d.State = Framing::CsiTooLong;
            d.Held.clear();
        }
        return;
    }
    d.State = Framing::Ground;
    if (b >= 0x40 && b <= 0x7E) {  // the final byte
        if (tooLong) return;
        d.Held += static_cast<char>(b);
        Push(d, d.Held);
        // An X10 mouse report: three bytes of any value follow.
        if (d.Held == "\x1b[M") {
            d.State = Framing::MouseBytes;
            d.MouseLeft = 3;
        }
        d.Held.clear();
        return;
    }
    d.Held.clear();
    if (IsCancel(b)) return;
    if (b == Esc) {
        d.State = Framing::Escape;
        return;
    }
    // Broken off by a key of its own, such as Enter: that one stays.
    d.BrokenOff = true;
    Step(d, b);
}

void InString(KeyDecoder& d, int b) {
    if (d.State == Framing::StringEscape) {
        // ST ends the string; any other escape cuts it short and begins anew.
        d.State = Framing::Ground;
        if (b == '\\') return;
        if (b == Esc)
            d.State = Framing::Escape;
        else
            AfterEscape(d, b);
        return;
    }
    if (b == Esc)
        d.State = Framing::StringEscape;
    else if (IsCancel(b) || (b == Bel && d.OscString))
        d.State = Framing::Ground;
}

// One byte with C1 controls already in their 7-bit form.
void Step(KeyDecoder& d, int b) {
    switch (d.State) {
    case Framing::Ground:
        if (b == Esc)
            d.State = Framing::Escape;
        else
            Push(d, b);
        return;
    case Framing::Escape:
        AfterEscape(d, b);
        return;
    case Framing::Csi:
    case Framing::CsiTooLong:
        InCsi(d, b);
        return;
    case Framing::MouseBytes:
        Push(d, b);
        if (--d.MouseLeft == 0) d.State = Framing::Ground;
        return;
    case Framing::String:
    case Framing::StringEscape:
        InString(d, b);
        return;
    }
}

void Feed(KeyDecoder& d, int b) {
    if (d.State == Framing::MouseBytes) {  // raw, whatever they look like
        Step(d, b);
        return;
    }
    if (d.Utf8) {
        if (d.HeldC2) {
            d.HeldC2 = false;
            if (b >= 0x80 && b <= 0x9F) {  // U+0080 to U+009F: a C1 control
                Step(d, Esc);
                Step(d, b - 0x40);
                return;
            }
            Step(d, Utf8C1Lead);
        }
        if (b == Utf8C1Lead) {
            d.HeldC2 = true;
            return;
        }
    } else if (IsC1(b)) {  // no single-byte locale has characters here
        Step(d, Esc);
        Step(d, b - 0x40);
        return;
    }
    Step(d, b);
}

bool Pending(const KeyDecoder& d) { return d.HeldC2 || d.State != Framing::Ground; }

// Nothing more came within the escape delay: what is held is all there is.
void Flush(KeyDecoder& d) {
    if (d.HeldC2) {
        d.HeldC2 = false;
        Step(d, Utf8C1Lead);
    }
    switch (d.State) {
    case Framing::Ground:
        break;
    case Framing::Escape:
        Push(d, Esc);
        break;
    default:  // a sequence or string cut short, such as Alt and [
        d.BrokenOff = true;
        d.Held.clear();
    }
    d.State = Framing::Ground;
}

int ControlKey(long ch) {
    if (ch == ' ' || ch == '@') return 0;
    if (ch >= 0x40 && ch <= 0x7F) return static_cast<int>(ch & 0x1F);
    return KeyOther;
}

int CharacterKey(const KeyDecoder& d, long ch) {
    if (ch < 0x20 || ch == 0x7F || ch < 0) return KeyOther;
    if (ch < 0x7F) return static_cast<int>(ch);
    if (!d.Utf8) return KeyTyped(static_cast<char32_t>(ch));  // the byte as typed
    if (IsC1(static_cast<int>(ch)) || ch == 0xFFFD) return KeyOther;  // not a character, or broken UTF-8
    int byte = Cp437Byte(static_cast<char32_t>(ch));
    return byte >= 128 ? byte : KeyTyped(static_cast<char32_t>(ch));
}

int SymbolKey(TermKeySym sym) {
    switch (sym) {
    case TERMKEY_SYM_BACKSPACE:
    case TERMKEY_SYM_DEL:
        return 127;
    case TERMKEY_SYM_TAB:
        return '\t';
    case TERMKEY_SYM_ENTER:
    case TERMKEY_SYM_KPENTER:
        return '\r';
    case TERMKEY_SYM_ESCAPE:
        return Esc;
    case TERMKEY_SYM_SPACE:
        return ' ';
    default:
        return KeyOther;
    }
}

int KeyFor(const KeyDecoder& d, const TermKeyKey& key) {
    switch (key.type) {
    case TERMKEY_TYPE_UNICODE:
        if (key.modifiers == TERMKEY_KEYMOD_CTRL) return ControlKey(key.code.codepoint);
        return key.modifiers == 0 ? CharacterKey(d, key.code.codepoint) : KeyOther;
    case TERMKEY_TYPE_KEYSYM:
        return key.modifiers == 0 ? SymbolKey(key.code.sym) : KeyOther;
    case TERMKEY_TYPE_FUNCTION: {
        // A cursor-position reply reads as F3 with modifiers no keyboard has.
        constexpr int KeyboardModifiers = TERMKEY_KEYMOD_SHIFT | TERMKEY_KEYMOD_ALT | TERMKEY_KEYMOD_CTRL;
        return (key.modifiers & ~KeyboardModifiers) != 0 ? NoKeyPress : KeyOther;
    }
    default:  // mouse, position and mode reports, DCS, OSC, CSI it does not know
        return NoKeyPress;
    }
}

const char* TerminfoHook(const char* name, const char* /*value*/, void* data) {
    // xterm names ESC [ < , the start of every SGR mouse report, as the mouse
    // key; taken as a key, the rest of each report would be typed. The
    // reports are read whole without it.
    if (std::strcmp(name, "key_mouse") == 0) return nullptr;
    const auto& terminfo = *static_cast<const TerminfoKeys*>(data);
    return terminfo ? terminfo(name) : nullptr;
}

}  // namespace

bool StartKeyDecoder(KeyDecoder& d, bool utf8, const TerminfoKeys& terminfo) {
    d = KeyDecoder{};
    d.Utf8 = utf8;
    int flags = TERMKEY_FLAG_NOTERMIOS | TERMKEY_FLAG_NOSTART | (utf8 ? TERMKEY_FLAG_UTF8 : TERMKEY_FLAG_RAW);
    // The key sequences come from the hook alone, not from a description
    // libtermkey would look up for itself.
    d.Keys = {termkey_new_abstract("prconfig", flags), termkey_destroy};
    if (!d.Keys) return false;
    termkey_hook_terminfo_getstr(d.Keys.get(), TerminfoHook, const_cast<TerminfoKeys*>(&terminfo));
    if (!termkey_start(d.Keys.get())) return false;
    termkey_set_waittime(d.Keys.get(), DefaultEscapeDelayMs);
    return true;
}

int EscapeDelay(const KeyDecoder& d) { return d.Keys ? termkey_get_waittime(d.Keys.get()) : DefaultEscapeDelayMs; }

int DecodeKey(KeyDecoder& d, const NextByte& next) {
    TermKey* tk = d.Keys.get();
    if (tk == nullptr) return KeyNone;
    for (;;) {
        if (d.BrokenOff) {
            d.BrokenOff = false;
            return KeyOther;
        }
        TermKeyKey key;
        TermKeyResult got = termkey_getkey(tk, &key);
        if (got == TERMKEY_RES_KEY) {
            int k = KeyFor(d, key);
            if (k != NoKeyPress) return k;
            continue;
        }
        bool pending = got == TERMKEY_RES_AGAIN || Pending(d);
        int b = next(!pending);
        if (b >= 0) {
            Feed(d, b);
            continue;
        }
        if (!pending) return KeyNone;
        Flush(d);
        if (d.BrokenOff) continue;
        if (termkey_getkey_force(tk, &key) == TERMKEY_RES_KEY) {
            int k = KeyFor(d, key);
            if (k != NoKeyPress) return k;
        }
    }
}
