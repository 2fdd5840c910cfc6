#pragma once

#include <array>

namespace cfy::xfer {

// A Macintosh four-character code (file type or creator), compared as four
// exact bytes; trailing blanks are significant ("XLS " is not "XLS").
using MacCode = std::array<char, 4>;

// Four zero bytes: the code of a file that has none assigned.
inline constexpr MacCode k_no_mac_code{};

// Builds a code from a four-character literal such as "TEXT".
[[nodiscard]] constexpr MacCode mac_code(const char (&text)[5]) { return {text[0], text[1], text[2], text[3]}; }

}  // namespace cfy::xfer
