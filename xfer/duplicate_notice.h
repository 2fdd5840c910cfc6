#pragma once

// The duplicate-name notice (dialog 278): an earlier file of the run already
// has the chosen output name. Shows the source name and the output name from
// prompt texts 0 and 1.

#include "platform/kit/kit.h"

namespace cfy::xfer {

inline constexpr int kDuplicateDialog = 278;

// Runs the notice modally until Fix It or Esc; one that cannot be shown is
// reported.
void showDuplicateName();

int duplicateNoticeEvent(int event, kit::EventRecord& record);

}  // namespace cfy::xfer
