#pragma once

// The overwrite question: a file of the chosen name exists on the target side. Shows the
// source name and the output name.

#include <string_view>

namespace cfy::xfer {

inline constexpr int k_overwrite_rename = 1;
inline constexpr int k_overwrite_replace = 4;

// Runs the question modally: k_overwrite_rename (also for Esc), k_overwrite_replace,
// or 0 when it closed without an answer. A question that cannot be shown is
// reported and answers k_overwrite_rename, so that nothing is replaced.
[[nodiscard]] int askOverwrite(std::string_view source_name, std::string_view output_name);

}  // namespace cfy::xfer
