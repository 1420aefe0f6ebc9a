// Turns the bytes a terminal sends into keys. Pure: the bytes come from a
// callback, so the decoder is tested without a terminal.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

// What ReadKey returns besides a byte 0-255.
constexpr int KeyNone = -1;   // no key will come: input ended or a signal arrived
constexpr int KeyOther = 256; // a key without a character: arrows, F-keys, unknown sequences

// Escape sequences the terminal's description names, with the key each gives.
using KeySequences = std::vector<std::pair<std::string, int>>;

struct KeyDecoder {
    KeySequences Known;
    bool Utf8 = false;
};

// next(true) waits for a byte; next(false) waits only the short escape delay.
// Either returns a byte 0-255, or -1 when none came. unread(b) gives back a
// byte that turned out to begin the next key.
using NextByte = std::function<int(bool wait)>;
using UnreadByte = std::function<void(int byte)>;

int DecodeKey(const KeyDecoder& decoder, const NextByte& next, const UnreadByte& unread);
