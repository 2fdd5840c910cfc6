#pragma once

#include <algorithm>
#include <string_view>

namespace cfy::xfer {

// File names are compared with only a to z folded, whatever the bytes are:
// Macintosh names may hold Mac Roman letters that must stay as they are.
[[nodiscard]] constexpr char ascii_upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

[[nodiscard]] constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return ascii_upper(x) == ascii_upper(y); });
}

}  // namespace cfy::xfer
