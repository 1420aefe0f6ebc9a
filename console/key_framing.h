// The framing in front of libtermkey, for the key decoder alone: where
// control sequences and strings begin and end in the bytes a terminal
// sends (key_framing.cpp), and what it hands libtermkey (keys.cpp).
#pragma once

#include <string_view>

#include "console/keys.h"

constexpr int Esc = 0x1B;
inline bool IsC1(int b) { return b >= 0x80 && b <= 0x9F; }

// The framing, fed byte by byte as the bytes come.
void Feed(KeyDecoder& d, int b);
// Whether it holds bytes back, and how long the next may then be waited for.
bool Pending(const KeyDecoder& d);
Wait PendingWait(const KeyDecoder& d);
// Nothing more came within the wait: what is held is all there is.
void Flush(KeyDecoder& d);

// libtermkey's side: bytes it reads as typed (Source::Bytes) or as one
// sequence, and the keys it gives queued in d.Ready.
void Push(KeyDecoder& d, std::string_view bytes);
void Push(KeyDecoder& d, int b);
enum class Source { Bytes, Sequence };
void Drain(KeyDecoder& d, bool force, Source source);
void PushSequence(KeyDecoder& d, std::string_view bytes);
void SequenceKey(KeyDecoder& d, std::string_view bytes);
void EscapeAlone(KeyDecoder& d);
