// The Trace Options dialog: switches tracing on or off while the program runs. Each
// time tracing is switched on again a new trace file is started under the next name.
#pragma once

namespace cfy::screens {

// Opens the modal dialog (Ctrl+Shift+T); a dialog that cannot be shown is reported.
// Returns 1 when it was shown.
int trace_options_open();

}  // namespace cfy::screens
