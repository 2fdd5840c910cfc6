#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cfyremote {

// How lines end in a document written for one machine: CR LF on the PC, CR on the Macintosh.
enum class LineEnd { crlf, cr };

[[nodiscard]] std::string_view line_end_text(LineEnd eol);

// The lines of a text that may end them with CR LF, LF or CR; a DOS end-of-file mark
// (0x1A) at the very end is not part of the text.
[[nodiscard]] std::vector<std::string> split_lines(std::span<const std::uint8_t> text);

[[nodiscard]] std::string_view trim_blanks(std::string_view text);

}  // namespace cfyremote
