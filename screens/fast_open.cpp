#include "screens/fast_open.h"

#include <optional>

#include "core/texts.h"
#include "screens/display_options.h"
#include "core/settings.h"
#include "screens/dialogs.h"

namespace cfy::screens {

namespace {

constexpr int k_open_list = 4;

struct FastOpenState {
    std::optional<core::Settings> copy;  // while the dialog is open
    ChoiceList choice{k_open_list, 1121, 1122, {1, 2}, "Open"};
};

FastOpenState& state() {
    static FastOpenState s;
    return s;
}

}  // namespace

int fast_open_event(int event, kit::EventRecord& record) {
    FastOpenState& st = state();
    const kit::WindowId window = record.window;
    if (event == kit::k_event_init) {
        st.copy = core::settings();
        st.choice.fill(window, st.copy->fastOpen);
        return 1;
    }
    if (event == kit::k_event_activate) return 1;
    if (event == kit::k_event_char) {
        kit::kit_beep();
        return 1;
    }
    if (!st.copy) {
        unexpected_event(k_fast_open_dialog, event, record);
        return 1;
    }
    switch (event) {
    case kit::k_event_ok:
        st.copy->fastOpen = static_cast<std::int16_t>(st.choice.read(window));
        core::settings().fastOpen = st.copy->fastOpen;
        st.copy.reset();
        if (kit::WindowId w = kit::kit_find_dialog(k_select_files_dialog))
            kit::kit_dialog_event(w, k_event_fast_open_changed);
        return 0;
    case kit::k_event_cancel: st.copy.reset(); return 0;
    case k_open_list: st.copy->fastOpen = static_cast<std::int16_t>(st.choice.read(window)); return 1;
    default: unexpected_event(k_fast_open_dialog, event, record); return 1;
    }
}

int fast_open_open() {
    const int shown = kit::kit_open_dialog(kit::k_kind_modal, k_fast_open_dialog, fast_open_event);
    if (!shown) dialog_failed(k_fast_open_dialog);
    state().copy.reset();
    return shown;
}

void fast_open_reset() { state() = FastOpenState{}; }

}  // namespace cfy::screens
