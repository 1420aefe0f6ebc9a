/*
 * Decodes, encodes and checks UTF-8 one character at a time. NextUtf8 takes the expected length
 * from the lead byte and tests every following byte before it puts the bits together; the check of
 * a whole text and the cleaning of a message are loops over it. Bytes that are no character give
 * U+FFFD and a step of one, which callers tell from a real U+FFFD by its three bytes.
 */
#include "console/utf8.h"

std::size_t Utf8Length(unsigned char lead) {
    if (lead < 0x80) return 1;
    // 0xC0 and 0xC1 could begin only overlong forms, and leads past 0xF4 only values past
    // U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

bool Utf8Continues(std::string_view begun, unsigned char next) {
    if (next < 0x80 || next > 0xBF) return false;
    // Only the second byte has limits that depend on the lead; `begun` must hold at least that
    // lead.
    if (begun.size() > 1) return true;
    switch (static_cast<unsigned char>(begun[0])) {
    case 0xE0: return next >= 0xA0;
    case 0xED: return next <= 0x9F;
    case 0xF0: return next >= 0x90;
    case 0xF4: return next <= 0x8F;
    default: return true;
    }
}

char32_t NextUtf8(std::string_view text, std::size_t& at) {
    auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = Utf8Length(lead);
    if (length == 1) return text[at++];
    std::size_t end = at + 1;
    while (end < at + length && end < text.size() &&
           Utf8Continues(text.substr(at, end - at), static_cast<unsigned char>(text[end])))
        ++end;
    // Only the lead is skipped, so a good character right after a broken one is kept: E2 82 41
    // gives U+FFFD twice, then "A".
    if (length == 0 || end != at + length) {
        ++at;
        return U'\uFFFD';
    }
    // For E2 82 AC the mask is 0x0F, leaving 2; the next two bytes make it 0x82, then 0x20AC.
    char32_t ch = lead & (0x7F >> length);
    for (++at; at < end; ++at) ch = (ch << 6) | (static_cast<unsigned char>(text[at]) & 0x3F);
    return ch;
}

void AppendUtf8(std::string& out, char32_t ch) {
    auto put = [&](unsigned value) { out += static_cast<char>(value); };
    if (ch < 0x80) {
        put(ch);
    } else if (ch < 0x800) {
        put(0xC0 | (ch >> 6));
        put(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        put(0xE0 | (ch >> 12));
        put(0x80 | ((ch >> 6) & 0x3F));
        put(0x80 | (ch & 0x3F));
    } else {
        put(0xF0 | (ch >> 18));
        put(0x80 | ((ch >> 12) & 0x3F));
        put(0x80 | ((ch >> 6) & 0x3F));
        put(0x80 | (ch & 0x3F));
    }
}

bool IsUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        std::size_t from = at;
        if (NextUtf8(text, at) == U'\uFFFD' && at - from == 1) return false;
    }
    return true;
}

std::string ControlsAsQuestionMarks(std::string_view text, bool utf8) {
    std::string shown;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t from = at;
        char32_t ch = utf8 ? NextUtf8(text, at) : static_cast<unsigned char>(text[at++]);
        bool control = ch < 0x20 || ch == 0x7F || (ch >= 0x80 && ch <= 0x9F);
        if (control || (utf8 && ch == U'\uFFFD' && at == from + 1))
            shown += '?';
        else
            shown.append(text.substr(from, at - from));
    }
    return shown;
}
