/*
 * Converts UTF-8 into one-cell glyphs and back, and works out labels and line breaks on those
 * glyphs. units() decodes through platform::utf8_decode and puts '?' for what cannot be shown;
 * glyphs() and parse_label() build on it. wrap() counts each character as one cell, so its text
 * should already have been through glyphs().
 */
#include "platform/kit/term_text.h"

#include <clocale>
#include <cwchar>
#include <locale.h>

#include "platform/safe_text.h"

namespace cfy::kit::term {

namespace {

// wcwidth answers for the calling thread's locale, which must speak UTF-8 for it to know
// any character beyond ASCII. The program's own locale is whatever the user has, so the
// question is asked in a UTF-8 locale of our own; without one, only ASCII is shown.
locale_t utf8_locale() {
    // Made once, on the first call, and kept for the life of the process. It is null when neither
    // locale exists, which cell_width handles.
    static const locale_t l = [] {
        locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        return made ? made : newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(nullptr));
    }();
    return l;
}

int cell_width(char32_t c) {
    const locale_t utf8 = utf8_locale();
    if (!utf8) return c < 0x7F ? 1 : -1;
    // uselocale switches the calling thread only, so other threads keep their locale; the old one
    // must go back before returning.
    const locale_t previous = uselocale(utf8);
    const int width = wcwidth(static_cast<wchar_t>(c));
    uselocale(previous);
    return width;
}

}  // namespace

bool printable(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;
    return cell_width(c) == 1;
}

std::vector<Unit> units(std::string_view text) {
    std::vector<Unit> out;
    std::size_t at = 0;
    while (at < text.size()) {
        char32_t c = 0;
        std::size_t n = platform::utf8_decode(text, at, c);
        Unit u;
        u.offset = at;
        // A byte that does not decode still advances by one, so the loop ends: C3 followed by 'A'
        // gives two units, '?' and 'A'.
        u.length = n == 0 ? 1 : n;
        u.glyph = n != 0 && printable(c) ? c : U'?';
        out.push_back(u);
        at += u.length;
    }
    return out;
}

std::u32string glyphs(std::string_view text) {
    std::u32string out;
    for (const Unit& u : units(text)) out += u.glyph;
    return out;
}

std::string utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // Example: U+00E9 becomes C3 A9.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

std::string utf8(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) out += utf8(c);
    return out;
}

char32_t fold_case(char32_t c) { return c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c; }

Label parse_label(std::string_view text) {
    Label label;
    const std::u32string g = glyphs(text);
    for (std::size_t i = 0; i < g.size(); ++i) {
        // An '&' at the very end has nothing to mark and stays as a glyph.
        if (g[i] == U'&' && i + 1 < g.size()) {
            ++i;
            if (g[i] != U'&' && label.mark < 0) {
                // The index counts output glyphs, after dropped '&'s: "A&&B &C" shows "A&B C" with
                // mark 4. Later marks lose their '&' but set nothing.
                label.mark = static_cast<int>(label.glyphs.size());
                label.key = fold_case(g[i]);
            }
        }
        label.glyphs += g[i];
    }
    return label;
}

std::vector<std::u32string> wrap(std::u32string_view text, int width, int rows) {
    std::vector<std::u32string> lines;
    if (width <= 0 || rows <= 0) return lines;
    const auto w = static_cast<std::size_t>(width);
    while (!text.empty() && static_cast<int>(lines.size()) < rows) {
        // The last row allowed takes what fits, and the rest is dropped.
        if (text.size() <= w || static_cast<int>(lines.size()) == rows - 1) {
            lines.emplace_back(text.substr(0, w));
            break;
        }
        // The search includes position w, so "hello world" at width 5 breaks after a full "hello".
        // Without a usable blank the word is cut at the width.
        std::size_t cut = text.rfind(U' ', w);
        if (cut == std::u32string_view::npos || cut == 0) cut = w;
        lines.emplace_back(text.substr(0, cut));
        text.remove_prefix(cut);
        while (!text.empty() && text.front() == U' ') text.remove_prefix(1);
    }
    return lines;
}

}  // namespace cfy::kit::term
