#include "console/key_framing.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "console/utf8.h"

// libtermkey turns bytes and whole sequences into keys, by terminfo and its
// own tables. The framing here runs first, for what it would let through
// as typed: APC, PM and SOS strings, OSC ended by BEL, CAN and SUB, C1
// controls as UTF-8, a key that breaks off a sequence, and sequences it
// reads as characters (CSI u). It hands libtermkey each sequence whole;
// control strings never reach it. The terminal's own key strings come
// before the framing, which would cut some of them wrongly.

namespace {

constexpr int Bel = 0x07;
constexpr int Can = 0x18;
constexpr int Sub = 0x1A;
// No key sends a longer one; a longer one is read to its end and dropped.
constexpr std::size_t MaxSequence = 64;

bool IsCancel(int b) { return b == Can || b == Sub; }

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

bool Introduces(char b) { return std::string_view("[OP]X^_").find(b) != std::string_view::npos; }

}  // namespace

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
