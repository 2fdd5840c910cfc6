#pragma once

// The overwrite question: a file of the chosen name exists on the target side. Shows the
// source name and the output name.

#include <string_view>

namespace cfy::xfer {

inline constexpr int kOverwriteRename = 1;
inline constexpr int kOverwriteReplace = 4;

// Runs the question modally: kOverwriteRename (also for Esc), kOverwriteReplace,
// or 0 when it closed without an answer. A question that cannot be shown is
// reported and answers kOverwriteRename, so that nothing is replaced.
[[nodiscard]] int askOverwrite(std::string_view source_name, std::string_view output_name);

}  // namespace cfy::xfer
