/*
 * Shows one check box for the trace switch and applies it on O&K. The state at opening is kept
 * beside the current choice, so clicks change only the dialog's copy and Cancel needs no undoing.
 */
#include "screens/trace_options.h"

#include "core/resource_ids.h"
#include "diag/trace.h"
#include "screens/dialogs.h"
#include "screens/modal.h"

namespace cfy::screens {

namespace {

constexpr int k_trace_check = 4;

// One run of the dialog.
struct TraceOptions {
    bool at_open = false;  // trace_On when the dialog opened
    bool choice = false;   // what the check box shows
};

int handle_event(TraceOptions& dialog, int event, kit::EventRecord& record) {
    const kit::WindowId window = record.window;
    switch (event) {
    case kit::k_event_init:
        dialog.at_open = diag::trace_state().trace_On;
        dialog.choice = dialog.at_open;
        kit::kit_set_check(window, k_trace_check, dialog.choice);
        return 1;
    case k_trace_check:
        dialog.choice = !dialog.choice;
        kit::kit_set_check(window, k_trace_check, dialog.choice);
        return 1;
    case kit::k_event_ok:
        // Two clicks bring the choice back to where it began, and O&K then does nothing. Without
        // this test, confirming an unchanged box would open or close the trace again.
        if (dialog.choice != dialog.at_open) {
            diag::trace_state().trace_On = dialog.choice;
            if (dialog.choice) diag::trace_open();
            else diag::trace_close();
        }
        return 0;
    case kit::k_event_cancel: return 0;
    default: return other_event(core::k_trace_options_dialog, event, record);
    }
}

}  // namespace

// The state lives on this stack frame, so each opening starts afresh from the init event.
int trace_options_open() {
    TraceOptions dialog;
    return run_modal(core::k_trace_options_dialog,
                     [&dialog](int event, kit::EventRecord& record) { return handle_event(dialog, event, record); });
}

}  // namespace cfy::screens
