#include "screens/file_control_options.h"

#include <optional>

#include "core/texts.h"
#include "core/settings.h"
#include "screens/dialogs.h"

namespace cfy::screens {

namespace {

constexpr int k_prompt_radio = 4;
constexpr int k_default_radio = 5;
constexpr int k_notify_radio = 7;
constexpr int k_resolve_radio = 8;
constexpr int k_overwrite_check = 10;

struct FileControlState {
    std::optional<core::Settings> copy;  // while the dialog is open
};

FileControlState& state() {
    static FileControlState s;
    return s;
}

void overwrite_step(kit::WindowId window, core::Settings& s, int v) {
    s.overwriteFiles = static_cast<std::int16_t>(v);
    kit::kit_set_check(window, k_overwrite_check, v == 1);
}

void conflict_step(kit::WindowId window, core::Settings& s, int v) {
    s.resolveConflicts = static_cast<std::int16_t>(v);
    if (v != 0) {
        kit::kit_set_radio(window, k_notify_radio, k_resolve_radio, k_resolve_radio);
        kit::kit_enable_control(window, k_overwrite_check, true);
        return;
    }
    kit::kit_set_radio(window, k_notify_radio, k_resolve_radio, k_notify_radio);
    s.overwriteFiles = 0;
    kit::kit_set_check(window, k_overwrite_check, false);
    kit::kit_enable_control(window, k_overwrite_check, false);
}

void naming_step(kit::WindowId window, core::Settings& s, int v) {
    s.defaultNames = static_cast<std::int16_t>(v);
    if (v != 0) {
        kit::kit_set_radio(window, k_prompt_radio, k_default_radio, k_default_radio);
        kit::kit_enable_control(window, k_resolve_radio, true);
        return;
    }
    kit::kit_set_radio(window, k_prompt_radio, k_default_radio, k_prompt_radio);
    s.resolveConflicts = 0;
    kit::kit_set_radio(window, k_notify_radio, k_resolve_radio, k_notify_radio);
    kit::kit_enable_control(window, k_resolve_radio, false);
    s.overwriteFiles = 0;
    kit::kit_set_check(window, k_overwrite_check, false);
    kit::kit_enable_control(window, k_overwrite_check, false);
}

}  // namespace

int file_control_event(int event, kit::EventRecord& record) {
    FileControlState& st = state();
    const kit::WindowId window = record.window;
    if (event == kit::k_event_init) {
        st.copy = core::settings();
        core::Settings& s = *st.copy;
        naming_step(window, s, s.defaultNames);
        conflict_step(window, s, s.resolveConflicts);
        overwrite_step(window, s, s.overwriteFiles);
        return 1;
    }
    if (event == kit::k_event_activate) return 1;
    if (event == kit::k_event_char) {
        kit::kit_beep();
        return 1;
    }
    if (!st.copy) {
        unexpected_event(k_file_control_dialog, event, record);
        return 1;
    }
    core::Settings& s = *st.copy;
    switch (event) {
    case kit::k_event_ok: {
        core::Settings& target = core::settings();
        target.defaultNames = s.defaultNames;
        target.resolveConflicts = s.resolveConflicts;
        target.overwriteFiles = s.overwriteFiles;
        target.reserved72[0] = s.reserved72[0];
        st.copy.reset();
        return 0;
    }
    case kit::k_event_cancel: st.copy.reset(); return 0;
    case k_prompt_radio: naming_step(window, s, 0); return 1;
    case k_default_radio: naming_step(window, s, 1); return 1;
    case k_notify_radio: conflict_step(window, s, 0); return 1;
    case k_resolve_radio: conflict_step(window, s, 1); return 1;
    case k_overwrite_check: overwrite_step(window, s, s.overwriteFiles != 1 ? 1 : 0); return 1;
    default: unexpected_event(k_file_control_dialog, event, record); return 1;
    }
}

int file_control_open() {
    const int shown = kit::kit_open_dialog(kit::k_kind_modal, k_file_control_dialog, file_control_event);
    if (!shown) dialog_failed(k_file_control_dialog);
    state().copy.reset();
    return shown;
}

void file_control_reset() { state() = FileControlState{}; }

}  // namespace cfy::screens
