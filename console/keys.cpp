// The adapter to libtermkey, which turns bytes and whole sequences into
// keys by terminfo and its own tables; the framing hands it each sequence
// whole.
#include "console/keys.h"

#include <termkey.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "console/cp437.h"
#include "console/key_framing.h"

namespace {

// Not a key press: a report or reply, read whole and passed over.
constexpr int NoKeyPress = -2;

constexpr int DefaultEscapeDelayMs = 50;

int ControlKey(long ch) {
    if (ch == ' ' || ch == '@') return 0;
    if (ch >= 0x40 && ch <= 0x7F) return static_cast<int>(ch & 0x1F);
    return KeyOther;
}

int CharacterKey(const KeyDecoder& d, long ch) {
    if (ch < 0x20 || ch == 0x7F || ch < 0) return KeyOther;
    if (ch < 0x7F) return static_cast<int>(ch);
    if (!d.Utf8) return KeyTyped(static_cast<char32_t>(ch));  // the byte as typed
    if (IsC1(static_cast<int>(ch))) return KeyOther;  // not a character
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

// libtermkey asks for every key name it knows, one at a time.
struct HookData {
    std::unordered_map<std::string_view, const std::string*> Strings;  // each name's first
    std::unordered_map<std::string_view, std::string_view> HandedFor;  // a string, and the name libtermkey had it for
};

const char* TerminfoHook(const char* name, const char* /*value*/, void* data) {
    if (Withheld(name)) return nullptr;
    auto& hook = *static_cast<HookData*>(data);
    auto found = hook.Strings.find(name);
    if (found == hook.Strings.end()) return nullptr;
    // Of two keys with one string (cons25's back tab and F14) libtermkey
    // would lose the first without freeing it; they are one key anyway.
    auto [handed, first] = hook.HandedFor.emplace(*found->second, found->first);
    if (!first && handed->second != found->first) return nullptr;
    return found->second->c_str();
}

}  // namespace

void Push(KeyDecoder& d, std::string_view bytes) { termkey_push_bytes(d.Keys.get(), bytes.data(), bytes.size()); }
void Push(KeyDecoder& d, int b) {
    char ch = static_cast<char>(b);
    Push(d, std::string_view(&ch, 1));
}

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
    HookData hook;
    for (const auto& [name, bytes] : keys) hook.Strings.emplace(name, &bytes);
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
        TermKeyResult got = TERMKEY_RES_NONE;
        bool held = termkey_get_buffer_remaining(d.Keys.get()) != termkey_get_buffer_size(d.Keys.get());
        if (held) {
            TermKeyKey key;
            got = termkey_getkey(d.Keys.get(), &key);
            if (got == TERMKEY_RES_KEY) {
                int k = KeyFor(d, key);
                if (k != NoKeyPress) return k;
                continue;
            }
        }
        bool pending = got == TERMKEY_RES_AGAIN || Pending(d);
        int b = next(!pending ? Wait::Key : got == TERMKEY_RES_AGAIN ? Wait::Escape : PendingWait(d));
        // Most keys are one printable byte or Enter with nothing held before
        // them: such a byte is its own key, as libtermkey would make it,
        // without the round through it that costs most of a key's reading.
        if (!held && !pending && ((b >= 0x20 && b < 0x7F) || b == '\r')) return b;
        if (b >= 0)
            Feed(d, b);
        else if (pending)
            Flush(d);
        else
            return KeyNone;
    }
}
