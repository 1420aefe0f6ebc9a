#include "console/keys.h"

#include <termkey.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "console/cp437.h"
#include "console/utf8.h"

// libtermkey turns bytes and whole sequences into keys, by terminfo and its
// own tables. The framing below runs first, for what it would let through
// as typed: APC, PM and SOS strings, OSC ended by BEL, CAN and SUB, C1
// controls as UTF-8, a key that breaks off a sequence, and sequences it
// reads as characters (CSI u). It hands libtermkey each sequence whole;
// control strings never reach it. The terminal's own key strings come
// before the framing, which would cut some of them wrongly.

namespace {

constexpr int Esc = 0x1B;
constexpr int Bel = 0x07;
constexpr int Can = 0x18;
constexpr int Sub = 0x1A;
// No key sends a longer one; a longer one is read to its end and dropped.
constexpr std::size_t MaxSequence = 64;
// Not a key press: a report or reply, read whole and passed over.
constexpr int NoKeyPress = -2;

constexpr int DefaultEscapeDelayMs = 50;

bool IsC1(int b) { return b >= 0x80 && b <= 0x9F; }
bool IsCancel(int b) { return b == Can || b == Sub; }

int KeyFor(const KeyDecoder& d, const TermKeyKey& key);

void Push(KeyDecoder& d, std::string_view bytes) { termkey_push_bytes(d.Keys.get(), bytes.data(), bytes.size()); }
void Push(KeyDecoder& d, int b) {
    char ch = static_cast<char>(b);
    Push(d, std::string_view(&ch, 1));
}

enum class Source { Bytes, Sequence };

// Queues the keys libtermkey holds whole, or with `force` all it holds. A
// sequence gives no character.
void Drain(KeyDecoder& d, bool force, Source source) {
    TermKeyKey key;
    while ((force ? termkey_getkey_force : termkey_getkey)(d.Keys.get(), &key) == TERMKEY_RES_KEY) {
        int k = KeyFor(d, key);
        if (k != NoKeyPress) d.Ready.push_back(source == Source::Bytes ? k : KeyOther);
    }
}

// A whole sequence goes to libtermkey at once, after whatever came before it.
void PushSequence(KeyDecoder& d, std::string_view bytes) {
    Drain(d, true, Source::Bytes);
    Push(d, bytes);
    Drain(d, true, Source::Sequence);
}

// One key press sent as a sequence (SS3, a terminal's key string): one key
// without a character, or the keypad's Enter (terminfo's kent) as Enter.
void SequenceKey(KeyDecoder& d, std::string_view bytes) {
    Drain(d, true, Source::Bytes);
    Push(d, bytes);
    TermKeyKey key;
    int keys = 0;
    bool enter = false;
    while (termkey_getkey_force(d.Keys.get(), &key) == TERMKEY_RES_KEY)
        if (++keys == 1) enter = KeyFor(d, key) == '\r';
    d.Ready.push_back(keys == 1 && enter ? '\r' : KeyOther);
}

void EscapeAlone(KeyDecoder& d) {
    Push(d, Esc);
    Drain(d, true, Source::Bytes);
}

void BrokenOff(KeyDecoder& d) {
    d.Held.clear();
    d.Ready.push_back(KeyOther);  // it was a key press, such as Alt and [
}

void Step(KeyDecoder& d, int b);

// Keys send CSI with a few short plain numbers. The others (private
// markers, intermediate bytes, sub-parameters, long numbers, CSI u) are
// reports, replies and key forms this program never asks for; libtermkey
// need not see them, and some of them crash it or leave part typed.
bool MayBeAKey(std::string_view csi) {
    constexpr std::size_t MaxParameters = 16;  // as many as libtermkey reads
    constexpr std::size_t MaxDigits = 4;
    if (csi.back() == 'u') return false;
    std::string_view params = csi.substr(2, csi.size() - 3);
    std::size_t count = 1, digits = 0;
    for (char ch : params) {
        if (ch == ';') {
            ++count;
            digits = 0;
        } else if (ch < '0' || ch > '9' || ++digits > MaxDigits) {
            return false;
        }
    }
    return count <= MaxParameters;
}

// Step() takes ASCII bytes one by one; a value above ASCII stands for a
// whole character (its bytes in d.Char when the input is UTF-8), and
// Invalid for bytes that are no character at all.
constexpr int Invalid = 0x100;

// Kept apart from other keys, so that a file name with such bytes is refused
// rather than taken without them.
void BrokenCharacter(KeyDecoder& d) {
    Drain(d, true, Source::Bytes);
    d.Ready.push_back(KeyBroken);
}

void AfterEscape(KeyDecoder& d, int b) {
    d.State = Framing::Ground;
    switch (b) {
    case '[':
        d.State = Framing::Csi;
        d.Held = "\x1b[";
        return;
    case 'O':
        d.State = Framing::Ss3;
        return;
    case 'P':  // DCS
    case ']':  // OSC
    case 'X':  // SOS
    case '^':  // PM
    case '_':  // APC
        d.State = Framing::String;
        d.OscString = b == ']';
        return;
    case Esc:  // the first was Escape itself
        EscapeAlone(d);
        d.State = Framing::Escape;
        return;
    default:  // typed ahead after Escape: the key must not be lost
        EscapeAlone(d);
        Step(d, b);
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
        // An X10 mouse report: three bytes of any value follow.
        if (d.Held == "\x1b[M") {
            d.State = Framing::MouseBytes;
            return;
        }
        if (MayBeAKey(d.Held)) PushSequence(d, d.Held);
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
    BrokenOff(d);
    Step(d, b);
}

void InString(KeyDecoder& d, int b) {
    if (d.State == Framing::StringEscape) {
        // ST ends the string; any other escape cuts it short and begins anew.
        d.State = Framing::Ground;
        if (b == '\\' || IsCancel(b)) return;
        if (b == Esc)
            d.State = Framing::Escape;
        else
            AfterEscape(d, b);
        return;
    }
    if (b == Esc) {
        d.State = Framing::StringEscape;
    } else if (IsCancel(b) || (b == Bel && d.OscString)) {
        d.State = Framing::Ground;
    } else if (b == '\r') {
        // No report holds one: an Escape typed ahead opened this string,
        // and the line typed after it ends here.
        d.State = Framing::Ground;
        Step(d, b);
    }
}

void Step(KeyDecoder& d, int b) {
    switch (d.State) {
    case Framing::Ground:
        if (b == Esc) {
            Drain(d, true, Source::Bytes);  // a character cut short by it
            d.State = Framing::Escape;
        } else if (b == Invalid) {
            BrokenCharacter(d);
        } else if (b >= 0x80 && d.Utf8) {
            Push(d, d.Char);
        } else {
            Push(d, b);
        }
        return;
    case Framing::Escape:
        AfterEscape(d, b);
        return;
    case Framing::Csi:
    case Framing::CsiTooLong:
        InCsi(d, b);
        return;
    case Framing::MouseBytes:
        d.Held += static_cast<char>(b);
        if (d.Held.size() == 6) {
            d.State = Framing::Ground;
            PushSequence(d, d.Held);
            d.Held.clear();
        }
        return;
    case Framing::Ss3:
        d.State = Framing::Ground;
        if (b >= 0x20 && b <= 0x7E) {
            SequenceKey(d, std::string{"\x1bO"} + static_cast<char>(b));
        } else {
            BrokenOff(d);
            Step(d, b);
        }
        return;
    case Framing::String:
    case Framing::StringEscape:
        InString(d, b);
        return;
    }
}

enum class KeyMatch { None, Prefix, Whole };

KeyMatch MatchKey(const KeyDecoder& d, std::string_view bytes) {
    auto it = std::lower_bound(d.KnownKeys.begin(), d.KnownKeys.end(), bytes);
    if (it == d.KnownKeys.end() || !it->starts_with(bytes)) return KeyMatch::None;
    return *it == bytes ? KeyMatch::Whole : KeyMatch::Prefix;
}

// Where an ESC begins a new sequence. In a control string it may be the
// string terminator, and mouse bytes are raw.
bool EscapeBegins(const KeyDecoder& d) {
    switch (d.State) {
    case Framing::Ground:
    case Framing::Escape:
    case Framing::Csi:
    case Framing::CsiTooLong:
    case Framing::Ss3:
        return true;
    default:
        return false;
    }
}

void Take(KeyDecoder& d, int b);

// What was held back is no key string: the framing gets it after all (it
// has the ESC already), and an ESC within it may begin a key string anew.
void NoKeyAfterAll(KeyDecoder& d) {
    std::string rest = d.MaybeKey.substr(1);
    d.MaybeKey.clear();
    for (char ch : rest) Take(d, static_cast<unsigned char>(ch));
}

// A terminal's key string is that key, whatever the framing would make of
// it; while the bytes may still become one, they wait.
void Take(KeyDecoder& d, int b) {
    if (d.MaybeKey.empty()) {
        bool begins = b == Esc && !d.KnownKeys.empty() && EscapeBegins(d);
        Step(d, b);
        if (begins) d.MaybeKey = static_cast<char>(Esc);
        return;
    }
    if (b < 0x80) {
        d.MaybeKey += static_cast<char>(b);
        switch (MatchKey(d, d.MaybeKey)) {
        case KeyMatch::Whole: {
            std::string key = std::move(d.MaybeKey);
            d.MaybeKey.clear();
            d.State = Framing::Ground;
            SequenceKey(d, key);
            return;
        }
        case KeyMatch::Prefix:
            return;
        case KeyMatch::None:
            d.MaybeKey.pop_back();
            break;
        }
    }
    NoKeyAfterAll(d);
    Take(d, b);
}

// UTF-8 is checked here, so that libtermkey gets whole, valid characters
// only: a stray byte from 0x80 to 0x9F would be a C1 control to it.
void FeedUtf8(KeyDecoder& d, int b) {
    if (!d.Char.empty()) {
        if (Utf8Continues(d.Char, static_cast<unsigned char>(b))) {
            d.Char += static_cast<char>(b);
            if (d.Char.size() < Utf8Length(static_cast<unsigned char>(d.Char[0]))) return;
            auto second = static_cast<unsigned char>(d.Char[1]);
            if (d.Char.size() == 2 && d.Char[0] == '\xc2' && IsC1(second)) {  // U+0080 to U+009F
                Take(d, Esc);
                Take(d, second - 0x40);
            } else {
                Take(d, 0x80);
            }
            d.Char.clear();
            return;
        }
        d.Char.clear();
        Take(d, Invalid);  // cut short; the byte that did it stays
    }
    if (b < 0x80) {
        Take(d, b);
    } else if (Utf8Length(static_cast<unsigned char>(b)) > 1) {
        d.Char = static_cast<char>(b);
    } else {
        Take(d, Invalid);
    }
}

void Feed(KeyDecoder& d, int b) {
    if (d.State == Framing::MouseBytes) {  // raw, whatever they look like
        Step(d, b);
    } else if (d.Utf8) {
        FeedUtf8(d, b);
    } else if (IsC1(b)) {  // no single-byte locale has characters here
        Take(d, Esc);
        Take(d, b - 0x40);
    } else {
        Take(d, b);
    }
}

bool Pending(const KeyDecoder& d) { return !d.Char.empty() || !d.MaybeKey.empty() || d.State != Framing::Ground; }

bool Introduces(char b) { return std::string_view("[OP]X^_").find(b) != std::string_view::npos; }

// Only a lone ESC may be the Escape key, and only its wait is short; once
// a sequence has begun, its rest may come late over a slow line.
Wait PendingWait(const KeyDecoder& d) {
    if (!d.MaybeKey.empty()) return d.MaybeKey.size() > 1 && Introduces(d.MaybeKey[1]) ? Wait::Sequence : Wait::Escape;
    switch (d.State) {
    case Framing::Ground:
    case Framing::Escape:
        return Wait::Escape;
    default:
        return Wait::Sequence;
    }
}

// Nothing more came within the escape delay: what is held is all there is.
void Flush(KeyDecoder& d) {
    if (!d.Char.empty()) {
        d.Char.clear();
        Take(d, Invalid);
    }
    while (!d.MaybeKey.empty()) NoKeyAfterAll(d);
    switch (d.State) {
    case Framing::Ground:
        break;
    case Framing::Escape:
        EscapeAlone(d);
        break;
    default:
        BrokenOff(d);
    }
    d.State = Framing::Ground;
    Drain(d, true, Source::Bytes);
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

// libtermkey may hand back values its header's enums do not list (types
// and symbols added later), which such an enum cannot hold.
template <class Enum>
int ValueOf(const Enum& e) {
    static_assert(sizeof(Enum) == sizeof(int));
    int value;
    std::memcpy(&value, &e, sizeof value);
    return value;
}

int SymbolKey(int sym) {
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
    switch (ValueOf(key.type)) {
    case TERMKEY_TYPE_UNICODE:
        if (key.modifiers == TERMKEY_KEYMOD_CTRL) return ControlKey(key.code.codepoint);
        return key.modifiers == 0 ? CharacterKey(d, key.code.codepoint) : KeyOther;
    case TERMKEY_TYPE_KEYSYM:
        return key.modifiers == 0 ? SymbolKey(ValueOf(key.code.sym)) : KeyOther;
    case TERMKEY_TYPE_FUNCTION: {
        // A cursor-position reply reads as F3 with modifiers no keyboard has.
        constexpr int KeyboardModifiers = TERMKEY_KEYMOD_SHIFT | TERMKEY_KEYMOD_ALT | TERMKEY_KEYMOD_CTRL;
        return (key.modifiers & ~KeyboardModifiers) != 0 ? NoKeyPress : KeyOther;
    }
    default:  // mouse, position and mode reports, DCS, OSC, CSI it does not know
        return NoKeyPress;
    }
}

const char* KeepValue(const char* /*name*/, const char* value, void* /*data*/) { return value; }

// xterm names ESC [ < , the start of every SGR mouse report, as the mouse
// key; taken as a key, the rest of each report would be typed. The reports
// are read whole without it.
bool Withheld(std::string_view name) { return name == "key_mouse"; }

struct HookData {
    const KeyStrings& Keys;
    std::vector<bool> Handed;  // to libtermkey, which copies them
};

const char* TerminfoHook(const char* name, const char* /*value*/, void* data) {
    if (Withheld(name)) return nullptr;
    auto& hook = *static_cast<HookData*>(data);
    for (std::size_t i = 0; i < hook.Keys.size(); ++i) {
        if (hook.Keys[i].first != name) continue;
        // Of two keys with one string (cons25's back tab and F14) libtermkey
        // would lose the first without freeing it; they are one key anyway.
        for (std::size_t j = 0; j < hook.Keys.size(); ++j)
            if (j != i && hook.Handed[j] && hook.Keys[j].second == hook.Keys[i].second) return nullptr;
        hook.Handed[i] = true;
        return hook.Keys[i].second.c_str();
    }
    return nullptr;
}

}  // namespace

bool StartKeyDecoder(KeyDecoder& d, bool utf8, const KeyStrings& keys) {
    d = KeyDecoder{};
    d.Utf8 = utf8;
    // A lone ESC is the Escape key, and keys of one control byte are read
    // as such without help.
    for (const auto& [name, bytes] : keys)
        if (!Withheld(name) && bytes.size() > 1 && bytes[0] == Esc) d.KnownKeys.push_back(bytes);
    std::sort(d.KnownKeys.begin(), d.KnownKeys.end());
    d.KnownKeys.erase(std::unique(d.KnownKeys.begin(), d.KnownKeys.end()), d.KnownKeys.end());
    int flags = TERMKEY_FLAG_NOTERMIOS | TERMKEY_FLAG_NOSTART | (utf8 ? TERMKEY_FLAG_UTF8 : TERMKEY_FLAG_RAW);
    // The key sequences come from the hook alone, not from a description
    // libtermkey would look up for itself.
    d.Keys = {termkey_new_abstract("prconfig", flags), termkey_destroy};
    if (!d.Keys) return false;
    HookData hook{keys, std::vector<bool>(keys.size())};
    termkey_hook_terminfo_getstr(d.Keys.get(), TerminfoHook, &hook);
    bool started = termkey_start(d.Keys.get());
    // `hook` is gone once this returns.
    termkey_hook_terminfo_getstr(d.Keys.get(), KeepValue, nullptr);
    if (!started) {
        // libtermkey cannot free an instance that never started; the
        // program ends at once, so it is left to the system.
        d.Keys.release();
        return false;
    }
    termkey_set_waittime(d.Keys.get(), DefaultEscapeDelayMs);
    return true;
}

int WaitLimit(Wait wait) {
    switch (wait) {
    case Wait::Key:
        return -1;
    case Wait::Sequence:
        return SequenceDelayMs;
    case Wait::Escape:
        break;
    }
    return DefaultEscapeDelayMs;
}

int DecodeKey(KeyDecoder& d, const NextByte& next) {
    if (!d.Keys) return KeyNone;
    for (;;) {
        if (!d.Ready.empty()) {
            int key = d.Ready.front();
            d.Ready.pop_front();
            return key;
        }
        TermKeyKey key;
        TermKeyResult got = termkey_getkey(d.Keys.get(), &key);
        if (got == TERMKEY_RES_KEY) {
            int k = KeyFor(d, key);
            if (k != NoKeyPress) return k;
            continue;
        }
        bool pending = got == TERMKEY_RES_AGAIN || Pending(d);
        int b = next(!pending ? Wait::Key : got == TERMKEY_RES_AGAIN ? Wait::Escape : PendingWait(d));
        if (b >= 0)
            Feed(d, b);
        else if (pending)
            Flush(d);
        else
            return KeyNone;
    }
}
