#include "platform/kit/term_text.h"

namespace cfy::kit::term {

namespace {

struct Range {
    char32_t first;
    char32_t last;
};

// Characters that do not take exactly one cell: combining marks and wide (East Asian,
// emoji) ranges. Drawing them would shift the rest of the line.
constexpr Range k_not_single[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x1100, 0x115F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x2028, 0x202E},
    {0x2060, 0x206F}, {0x20D0, 0x20FF}, {0x2E80, 0x303E}, {0x3040, 0xA4CF}, {0xAC00, 0xD7A3},
    {0xD800, 0xDFFF}, {0xE000, 0xF8FF}, {0xF900, 0xFAFF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
    {0xFE30, 0xFE4F}, {0xFEFF, 0xFEFF}, {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6}, {0xFFF0, 0xFFFF},
    {0x1F000, 0x1FAFF}, {0x20000, 0x10FFFF},
};

// Decodes one UTF-8 sequence at `at`; returns its length, 0 when it is not valid.
std::size_t decode(std::string_view s, std::size_t at, char32_t& out) {
    const auto b0 = static_cast<unsigned char>(s[at]);
    if (b0 < 0x80) {
        out = b0;
        return 1;
    }
    std::size_t n = 0;
    char32_t c = 0;
    char32_t min = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) { n = 2; c = b0 & 0x1F; min = 0x80; }
    else if (b0 >= 0xE0 && b0 <= 0xEF) { n = 3; c = b0 & 0x0F; min = 0x800; }
    else if (b0 >= 0xF0 && b0 <= 0xF4) { n = 4; c = b0 & 0x07; min = 0x10000; }
    else return 0;
    if (at + n > s.size()) return 0;
    for (std::size_t i = 1; i < n; ++i) {
        const auto b = static_cast<unsigned char>(s[at + i]);
        if ((b & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    out = c;
    return n;
}

}  // namespace

bool printable(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;
    for (const Range& r : k_not_single)
        if (c >= r.first && c <= r.last) return false;
    return true;
}

std::vector<Unit> units(std::string_view text) {
    std::vector<Unit> out;
    std::size_t at = 0;
    while (at < text.size()) {
        char32_t c = 0;
        std::size_t n = decode(text, at, c);
        Unit u;
        u.offset = at;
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
        if (g[i] == U'&' && i + 1 < g.size()) {
            ++i;
            if (g[i] != U'&' && label.mark < 0) {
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
        if (text.size() <= w || static_cast<int>(lines.size()) == rows - 1) {
            lines.emplace_back(text.substr(0, w));
            break;
        }
        std::size_t cut = text.rfind(U' ', w);
        if (cut == std::u32string_view::npos || cut == 0) cut = w;
        lines.emplace_back(text.substr(0, cut));
        text.remove_prefix(cut);
        while (!text.empty() && text.front() == U' ') text.remove_prefix(1);
    }
    return lines;
}

}  // namespace cfy::kit::term
