// UTF-8, strictly: no overlong forms, surrogates or values past U+10FFFF.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// How many bytes a character with this lead byte has; 0 for a byte that
// begins none.
std::size_t Utf8Length(unsigned char lead);
// Whether `next` may follow the start of a character held in `begun`.
bool Utf8Continues(std::string_view begun, unsigned char next);
// The character at `at`, which moves past it; U+FFFD and one byte for
// bytes that are no character.
char32_t NextUtf8(std::string_view text, std::size_t& at);
void AppendUtf8(std::string& out, char32_t ch);
bool IsUtf8(std::string_view text);
// Text as a message shows it: its characters (or, where the text is not
// UTF-8, its bytes) as they are, but a control character, or a byte that
// is no character, as "?", so that it stays one line and sends the
// terminal nothing.
std::string ControlsAsQuestionMarks(std::string_view text, bool utf8);
