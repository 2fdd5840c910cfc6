#pragma once

#include "remote/text_lines.h"

#include <cstdint>
#include <span>
#include <vector>

namespace cfyremote {

// The character set a plain text was written in, declared in the RTF header.
enum class RtfCharset { ansi, mac };

// Plain text to Rich Text: one paragraph per line, tabs as \tab, every byte outside
// printable ASCII as \'hh, so that reading it back gives the same bytes.
[[nodiscard]] std::vector<std::uint8_t> text_to_rtf(std::span<const std::uint8_t> text, RtfCharset charset,
                                                    LineEnd eol);

// Rich Text to plain text: the document's characters, paragraphs and line breaks as eol,
// tabs kept, formatting and non-text groups dropped. Throws DocumentError when the bytes
// are no RTF document or its groups do not balance.
[[nodiscard]] std::vector<std::uint8_t> rtf_to_text(std::span<const std::uint8_t> rtf, LineEnd eol);

}  // namespace cfyremote
