#include "screens/trace_options.h"

#include "core/texts.h"
#include "diag/trace.h"
#include "screens/dialogs.h"

namespace cfy::screens {

namespace {

constexpr int k_trace_check = 4;

struct TraceOptionsState {
    bool at_open = false;  // trace_On when the dialog opened
    bool choice = false;   // what the check box shows
};

TraceOptionsState& state() {
    static TraceOptionsState s;
    return s;
}

}  // namespace

int trace_options_event(int event, kit::EventRecord& record) {
    TraceOptionsState& st = state();
    const kit::WindowId window = record.window;
    switch (event) {
    case kit::k_event_init:
        st.at_open = diag::trace_state().trace_On;
        st.choice = st.at_open;
        kit::kit_set_check(window, k_trace_check, st.choice);
        return 1;
    case k_trace_check:
        st.choice = !st.choice;
        kit::kit_set_check(window, k_trace_check, st.choice);
        return 1;
    case kit::k_event_ok:
        if (st.choice != st.at_open) {
            diag::trace_state().trace_On = st.choice;
            if (st.choice) diag::trace_open();
            else diag::trace_close();
        }
        return 0;
    case kit::k_event_cancel: return 0;
    case kit::k_event_activate: return 1;
    case kit::k_event_char: kit::kit_beep(); return 1;
    default: screens::unexpected_event(k_trace_options_dialog, event, record); return 1;
    }
}

int trace_options_open() {
    const int shown = kit::kit_open_dialog(kit::k_kind_modal, k_trace_options_dialog, trace_options_event);
    if (!shown) screens::dialog_failed(k_trace_options_dialog);
    return shown;
}

void trace_options_reset() { state() = TraceOptionsState{}; }

}  // namespace cfy::screens
