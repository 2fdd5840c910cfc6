#pragma once

#include "remote/text_lines.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cfyremote {

// A spreadsheet or data file reduced to its cell texts, row by row.
using Table = std::vector<std::vector<std::string>>;

// Comma Values: cells that hold a comma, a quote or a line break are quoted, quotes doubled.
[[nodiscard]] std::vector<std::uint8_t> write_csv(const Table& table, LineEnd eol);
// Tab Text: cells separated by tabs; a tab or line break inside a cell becomes a blank.
[[nodiscard]] std::vector<std::uint8_t> write_tab_text(const Table& table, LineEnd eol);

}  // namespace cfyremote
