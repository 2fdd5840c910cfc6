/*
 * Decodes UTF-8 strictly and makes hidden characters and undecodable bytes visible as escapes.
 * safe_text() and text_is_plain() walk a text the same way, stepping with utf8_decode() and
 * judging with hidden(), so the two must stay in step: a text is plain exactly when safe_text()
 * would return it unchanged.
 */
#include "platform/safe_text.h"

#include <cstdint>
#include <cstdio>

namespace cfy::platform {

namespace {

// Controls, and the characters that print nothing yet change how the text around them
// shows: soft hyphen, Arabic letter mark, Mongolian vowel separator, the zero-width and
// bidirectional marks, embeddings, overrides and isolates, word joiners and invisible
// operators, the byte-order mark, interlinear annotation and the tag characters.
bool hidden(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xAD || c == 0x061C || c == 0x180E ||
           (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) ||
           c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) || (c >= 0xE0000 && c <= 0xE007F);
}

std::string escaped_byte(unsigned char b) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02x", b);
    return text;
}

std::string escaped_char(char32_t c) {
    char text[16];
    if (c < 0x80) return escaped_byte(static_cast<unsigned char>(c));
    if (c <= 0xFFFF) std::snprintf(text, sizeof text, "\\u%04x", static_cast<unsigned>(c));
    else std::snprintf(text, sizeof text, "\\U%08x", static_cast<unsigned>(c));
    return text;
}

}  // namespace

// The caller must keep `at` below s.size(), as the first byte is read unchecked. On a 0 return
// `out` is left untouched.
std::size_t utf8_decode(std::string_view s, std::size_t at, char32_t& out) {
    const auto b0 = static_cast<unsigned char>(s[at]);
    if (b0 < 0x80) {
        out = b0;
        return 1;
    }
    std::size_t n = 0;
    char32_t c = 0;
    char32_t least = 0;
    // C0 and C1 could only start overlong forms, so they are not accepted as lead bytes.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
        c = b0 & 0x1F;
        least = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        c = b0 & 0x0F;
        least = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        c = b0 & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid, and this check keeps the loop inside
    // it.
    if (at + n > s.size()) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        const auto b = static_cast<unsigned char>(s[at + i]);
        if ((b & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        c = (c << 6) | (b & 0x3F);
    }
    // `least` catches the longer overlong forms: E0 80 AF yields 0x2F, below 0x800.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    out = c;
    return n;
}

std::string safe_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        char32_t c = 0;
        const std::size_t n = utf8_decode(text, at, c);
        // Only the one bad byte is consumed, so a valid character right after it is still decoded.
        if (n == 0) {
            out += escaped_byte(static_cast<unsigned char>(text[at]));
            ++at;
            continue;
        }
        if (hidden(c)) out += escaped_char(c);
        else out.append(text.substr(at, n));
        at += n;
    }
    return out;
}

bool text_is_plain(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        char32_t c = 0;
        const std::size_t n = utf8_decode(text, at, c);
        if (n == 0 || hidden(c)) return false;
        at += n;
    }
    return true;
}

}  // namespace cfy::platform
