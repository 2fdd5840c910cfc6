#include "screens/display_options.h"

#include <array>
#include <optional>

#include "core/texts.h"
#include "core/settings.h"
#include "screens/dialogs.h"

namespace cfy::screens {

namespace {

struct DisplayOptionsState {
    std::optional<core::Settings> copy;  // while the dialog is open
};

DisplayOptionsState& state() {
    static DisplayOptionsState s;
    return s;
}

using Field = std::int16_t core::Settings::*;
struct CheckField {
    int control;
    Field field;
};
constexpr std::array<CheckField, 6> k_checks{{
    {4, &core::Settings::allFormatsLeft},
    {5, &core::Settings::allFormatsRight},
    {6, &core::Settings::showAllFilesLeft},
    {7, &core::Settings::showAllFilesRight},
    {8, &core::Settings::showNewFilesLeft},
    {9, &core::Settings::showNewFilesRight},
}};

const CheckField* check_of(int control) {
    for (const auto& c : k_checks)
        if (c.control == control) return &c;
    return nullptr;
}

void send_if_open(int dialog, int event) {
    if (kit::WindowId w = kit::kit_find_dialog(dialog)) kit::kit_dialog_event(w, event);
}

}  // namespace

int display_options_event(int event, kit::EventRecord& record) {
    DisplayOptionsState& st = state();
    const kit::WindowId window = record.window;
    if (event == kit::k_event_init) {
        st.copy = core::settings();
        for (const auto& c : k_checks) kit::kit_set_check(window, c.control, (*st.copy).*c.field != 0);
        return 1;
    }
    if (event == kit::k_event_activate) return 1;
    if (event == kit::k_event_char) {
        kit::kit_beep();
        return 1;
    }
    if (!st.copy) {
        unexpected_event(k_display_options_dialog, event, record);
        return 1;
    }
    if (event == kit::k_event_ok) {
        for (const auto& c : k_checks) core::settings().*c.field = (*st.copy).*c.field;
        st.copy.reset();
        send_if_open(k_select_files_dialog, k_event_display_changed);
        send_if_open(k_set_translators_dialog, k_event_display_changed);
        return 0;
    }
    if (event == kit::k_event_cancel) {
        st.copy.reset();
        return 0;
    }
    if (const CheckField* c = check_of(event)) {
        std::int16_t& value = (*st.copy).*c->field;
        value = value == 0 ? 1 : 0;
        kit::kit_set_check(window, c->control, value != 0);
        return 1;
    }
    unexpected_event(k_display_options_dialog, event, record);
    return 1;
}

int display_options_open() {
    const int shown = kit::kit_open_dialog(kit::k_kind_modal, k_display_options_dialog, display_options_event);
    if (!shown) dialog_failed(k_display_options_dialog);
    state().copy.reset();
    return shown;
}

void display_options_reset() { state() = DisplayOptionsState{}; }

}  // namespace cfy::screens
