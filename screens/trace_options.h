// The Trace Options dialog (286): switches tracing on or off while the program runs. Each
// time tracing is switched on again a new trace file is started under the next name.
#pragma once

#include "platform/kit/kit.h"

namespace cfy::screens {

inline constexpr int k_trace_options_dialog = 286;

// Opens the modal dialog (Ctrl+Shift+T); a dialog that cannot be shown is reported.
// Returns 1 when it was shown.
int trace_options_open();
int trace_options_event(int event, kit::EventRecord& record);
void trace_options_reset();  // tests

}  // namespace cfy::screens
