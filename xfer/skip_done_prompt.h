#pragma once

// The Skip/Done question after a file of the run failed and more files follow. Shows the
// run's file count.

namespace cfy::xfer {

inline constexpr int kSkipDoneEsc = 2;
inline constexpr int kSkipDoneSkip = 5;
inline constexpr int kSkipDoneDone = 6;

// Runs the question modally: kSkipDoneSkip, kSkipDoneDone, kSkipDoneEsc, or
// 0 when it closed without an answer. A question that cannot be shown is
// reported and answers kSkipDoneEsc, which stops the run.
[[nodiscard]] int askSkipOrDone();

}  // namespace cfy::xfer
