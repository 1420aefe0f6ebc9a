#include "console/keys.h"

#include "console/cp437.h"

namespace {

bool IsProperPrefix(const KeySequences& known, const std::string& seq) {
    for (const auto& [s, key] : known)
        if (s.size() > seq.size() && s.compare(0, seq.size(), seq) == 0) return true;
    return false;
}

const int* KnownKey(const KeySequences& known, const std::string& seq) {
    for (const auto& [s, key] : known)
        if (s == seq) return &key;
    return nullptr;
}

// Reads the rest of a sequence no description knows, so that none of it is
// ever typed: CSI up to its final byte, SS3 with its one byte, or ESC and
// the character after it (Alt and a key).
void DiscardUnknown(std::string seq, const NextByte& next, const UnreadByte& unread) {
    auto byteAt = [&](std::size_t i) -> int {
        while (seq.size() <= i) {
            int b = next(false);
            if (b < 0) return -1;
            seq += static_cast<char>(b);
        }
        return static_cast<unsigned char>(seq[i]);
    };
    if (seq[1] == '[') {
        for (std::size_t i = 2;; ++i) {
            int b = byteAt(i);
            if (b >= 0x40 && b <= 0x7E) return;  // its final byte
            if (b < 0x20 || b > 0x7E) {
                // Broken off by a key of its own, such as Enter: that one stays.
                if (b >= 0) unread(b);
                return;
            }
        }
    }
    if (seq[1] == 'O') byteAt(2);
}

int DecodeEscape(const KeyDecoder& d, const NextByte& next, const UnreadByte& unread) {
    int b = next(false);
    if (b < 0) return 27;  // Escape alone
    std::string seq = "\x1b";
    seq += static_cast<char>(b);
    while (IsProperPrefix(d.Known, seq)) {
        b = next(false);
        if (b < 0) return KeyOther;
        seq += static_cast<char>(b);
    }
    if (const int* key = KnownKey(d.Known, seq)) return *key;
    DiscardUnknown(seq, next, unread);
    return KeyOther;
}

int DecodeUtf8(int lead, const NextByte& next, const UnreadByte& unread) {
    int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (more < 0 || lead >= 0xF8) return KeyOther;
    char32_t cp = static_cast<char32_t>(lead & (0x3F >> more));
    for (int i = 0; i < more; ++i) {
        int b = next(false);
        if (b < 0 || (b & 0xC0) != 0x80) {
            if (b >= 0) unread(b);  // not part of this character: the next key
            return KeyOther;
        }
        cp = (cp << 6) | static_cast<char32_t>(b & 0x3F);
    }
    int byte = Cp437Byte(cp);
    return byte >= 128 ? byte : KeyOther;
}

}  // namespace

int DecodeKey(const KeyDecoder& d, const NextByte& next, const UnreadByte& unread) {
    int b = next(true);
    if (b < 0) return KeyNone;
    if (b == 27) return DecodeEscape(d, next, unread);
    if (b < 128) return b;
    return d.Utf8 ? DecodeUtf8(b, next, unread) : KeyOther;
}
