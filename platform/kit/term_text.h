// How texts appear in character cells: UTF-8 split into units of one cell each, with
// '?' for what cannot be shown (bytes that are not UTF-8, control characters, and what the
// C library does not give exactly one cell: wide and combining characters), and the '&'
// marks of labels.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace cfy::kit::term {

// One cell's worth of a text: a valid UTF-8 sequence or a single stray byte.
struct Unit {
    std::size_t offset = 0;
    std::size_t length = 0;
    char32_t glyph = U'?';  // what the cell shows
};

[[nodiscard]] std::vector<Unit> units(std::string_view text);
[[nodiscard]] std::u32string glyphs(std::string_view text);
// True for characters that take exactly one cell, whatever the program's locale.
[[nodiscard]] bool printable(char32_t c);
[[nodiscard]] std::string utf8(char32_t c);
[[nodiscard]] std::string utf8(std::u32string_view text);
[[nodiscard]] char32_t fold_case(char32_t c);  // ASCII letters to lower case

// A control or menu label: '&' marks the next character as its key; "&&" is one '&'.
struct Label {
    std::u32string glyphs;
    int mark = -1;     // index of the marked glyph, -1 for none
    char32_t key = 0;  // the marked character, lower case; 0 for none
};
[[nodiscard]] Label parse_label(std::string_view text);

// Breaks a text into at most `rows` lines of `width` cells, at blanks where it can.
[[nodiscard]] std::vector<std::u32string> wrap(std::u32string_view text, int width, int rows);

}  // namespace cfy::kit::term
