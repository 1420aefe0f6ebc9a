// Turns the bytes a terminal sends into keys: a framing of control
// sequences and strings (key_framing.cpp) in front of libtermkey. Pure:
// the bytes come from a callback, so the decoder is tested without a
// terminal.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct TermKey;

// What ReadKey returns besides a byte 0-255.
constexpr int KeyNone = -1;   // no key will come: input ended or a signal arrived
constexpr int KeyOther = 256; // a key without a character: arrows, F-keys and the like
// Bytes that are no character in the input's encoding (broken UTF-8).
constexpr int KeyBroken = 257;
// A typed character with no code page 437 byte: a Unicode character in a
// UTF-8 locale, a byte above ASCII in a single-byte one. Only file names
// take these.
constexpr int KeyTypedBase = 0x1000;
constexpr int KeyTyped(char32_t ch) { return KeyTypedBase + static_cast<int>(ch); }
constexpr bool IsTypedKey(int key) { return key >= KeyTypedBase; }
constexpr char32_t TypedChar(int key) { return static_cast<char32_t>(key - KeyTypedBase); }

// Where a control sequence or string stands in the bytes seen so far.
enum class Framing { Ground, Escape, Csi, CsiTooLong, MouseBytes, Ss3, String, StringEscape };

struct KeyDecoder {
    std::unique_ptr<TermKey, void (*)(TermKey*)> Keys{nullptr, nullptr};
    bool Utf8 = false;

    Framing State = Framing::Ground;
    std::string Char;  // UTF-8: a character held back until it is whole
    std::string Held;  // a control sequence held back until it is whole
    // The terminal's key strings that begin with ESC, sorted. Some break the
    // rules the framing goes by (ESC [ [ A, ESC [ 3 $, ESC [ M), so bytes
    // from an ESC on are held back in MaybeKey while they may be one.
    std::vector<std::string> KnownKeys;
    std::string MaybeKey;
    bool OscString = false;
    std::deque<int> Ready;  // keys decoded and not yet taken
};

// A terminal's key strings by terminfo long name: {"key_up", "\x1b[A"}.
using KeyStrings = std::vector<std::pair<std::string, std::string>>;

// Sets the decoder up for UTF-8 or single-byte input and the terminal's
// key strings (may be none). False if it cannot be made.
bool StartKeyDecoder(KeyDecoder& d, bool utf8, const KeyStrings& keys);

// How long a read of the next byte may wait: for ever between keys, the
// short escape delay after a lone ESC (or within a character), and a long
// silence once a sequence or control string has begun, since a slow line
// may deliver its halves apart.
enum class Wait { Key, Escape, Sequence };

// next(wait) returns a byte 0-255, or -1 when none came within the wait.
using NextByte = std::function<int(Wait wait)>;

// The next key press. Control sequences and strings that are no key press
// (mouse and focus reports, replies to queries, paste markers, OSC, DCS,
// APC, PM and SOS strings) are read whole and passed over. A key sequence
// types no character: it is KeyOther, or Enter for the keypad's Enter.
// No Alt key is read: ESC and a byte that begins no sequence are Escape and
// that byte. A carriage return ends a control string and is Enter.
int DecodeKey(KeyDecoder& d, const NextByte& next);

// The silence after which a sequence begun is given up.
constexpr int SequenceDelayMs = 1000;
// The wait in milliseconds, -1 for ever.
int WaitLimit(Wait wait);
