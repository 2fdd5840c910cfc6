#pragma once

// The overwrite question (dialog 277): a file of the chosen name exists on
// the target side. Shows the source name and the output name from prompt
// texts 0 and 1.

#include "platform/kit/kit.h"

namespace cfy::xfer {

inline constexpr int kOverwriteDialog = 277;
inline constexpr int kOverwriteRename = 1;
inline constexpr int kOverwriteReplace = 4;

// Runs the question modally: kOverwriteRename (also for Esc), kOverwriteReplace,
// or 0 when it closed without an answer. A question that cannot be shown is
// reported and answers kOverwriteRename, so that nothing is replaced.
[[nodiscard]] int askOverwrite();

int overwritePromptEvent(int event, kit::EventRecord& record);

void overwritePromptReset();  // tests

}  // namespace cfy::xfer
