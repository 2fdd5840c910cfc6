#pragma once

// The Skip/Done question after a file of the run failed and more files follow. Shows the
// run's file count.

namespace cfy::xfer {

inline constexpr int k_skip_done_esc = 2;
inline constexpr int k_skip_done_skip = 5;
inline constexpr int k_skip_done_done = 6;

// Runs the question modally: k_skip_done_skip, k_skip_done_done, k_skip_done_esc, or
// 0 when it closed without an answer. A question that cannot be shown is
// reported and answers k_skip_done_esc, which stops the run.
[[nodiscard]] int askSkipOrDone();

}  // namespace cfy::xfer
