/*
 * Edits three dependent options on a private copy in a modal dialog. Each step function sets one
 * option in the copy, shows it in the controls, and clears and disables whatever the new value
 * rules out. Init runs the steps from the leading option to the last dependent one, clicks run a
 * single step, and OK writes the result back.
 */
#include "screens/file_control_options.h"

#include <optional>

#include "core/resource_ids.h"
#include "core/settings.h"
#include "screens/dialogs.h"
#include "screens/modal.h"

namespace cfy::screens {

namespace {

constexpr int k_prompt_radio = 4;
constexpr int k_default_radio = 5;
constexpr int k_notify_radio = 7;
constexpr int k_resolve_radio = 8;
constexpr int k_overwrite_check = 10;

// Does not look at resolveConflicts itself; the other two steps keep the rule by clearing and
// disabling the box.
void overwrite_step(kit::WindowId window, core::Settings& s, bool on) {
    s.overwriteFiles = on;
    kit::kit_set_check(window, k_overwrite_check, on);
}

// Choosing to resolve only makes the overwrite box available and leaves its value alone. Choosing
// to notify also clears it, so overwriteFiles cannot stay true behind a disabled box.
void conflict_step(kit::WindowId window, core::Settings& s, bool resolve) {
    s.resolveConflicts = resolve;
    if (resolve) {
        kit::kit_set_radio(window, k_notify_radio, k_resolve_radio, k_resolve_radio);
        kit::kit_enable_control(window, k_overwrite_check, true);
        return;
    }
    kit::kit_set_radio(window, k_notify_radio, k_resolve_radio, k_notify_radio);
    s.overwriteFiles = false;
    kit::kit_set_check(window, k_overwrite_check, false);
    kit::kit_enable_control(window, k_overwrite_check, false);
}

// Turning default names on frees only the Resolve button. After a switch to prompting and back,
// conflicts are still on notify and the overwrite box stays disabled until Resolve is chosen.
void naming_step(kit::WindowId window, core::Settings& s, bool default_names) {
    s.defaultNames = default_names;
    if (default_names) {
        kit::kit_set_radio(window, k_prompt_radio, k_default_radio, k_default_radio);
        kit::kit_enable_control(window, k_resolve_radio, true);
        return;
    }
    kit::kit_set_radio(window, k_prompt_radio, k_default_radio, k_prompt_radio);
    s.resolveConflicts = false;
    kit::kit_set_radio(window, k_notify_radio, k_resolve_radio, k_notify_radio);
    kit::kit_enable_control(window, k_resolve_radio, false);
    s.overwriteFiles = false;
    kit::kit_set_check(window, k_overwrite_check, false);
    kit::kit_enable_control(window, k_overwrite_check, false);
}

// The dialog's events; `copy` is the private copy it edits, set from its init to OK or Cancel.
int handle_event(std::optional<core::Settings>& copy, int event, kit::EventRecord& record) {
    const kit::WindowId window = record.window;
    if (event == kit::k_event_init) {
        copy = core::settings();
        core::Settings& s = *copy;
        // The order matters, since each call reads what the one before left in the copy. With
        // names prompted but the other two options stored as true, naming_step clears both, and
        // the next two calls then show notify and an empty box.
        naming_step(window, s, s.defaultNames);
        conflict_step(window, s, s.resolveConflicts);
        overwrite_step(window, s, s.overwriteFiles);
        return 1;
    }
    if (!copy) return other_event(core::k_file_control_options_dialog, event, record);
    core::Settings& s = *copy;
    switch (event) {
    case kit::k_event_ok: {
        core::Settings& target = core::settings();
        target.defaultNames = s.defaultNames;
        target.resolveConflicts = s.resolveConflicts;
        target.overwriteFiles = s.overwriteFiles;
        target.reserved72[0] = s.reserved72[0];
        copy.reset();
        return 0;
    }
    case kit::k_event_cancel: copy.reset(); return 0;
    case k_prompt_radio: naming_step(window, s, false); return 1;
    case k_default_radio: naming_step(window, s, true); return 1;
    case k_notify_radio: conflict_step(window, s, false); return 1;
    case k_resolve_radio: conflict_step(window, s, true); return 1;
    // Flips the value in the copy, which then decides how the box is shown.
    case k_overwrite_check: overwrite_step(window, s, !s.overwriteFiles); return 1;
    default: return other_event(core::k_file_control_options_dialog, event, record);
    }
}

}  // namespace

int file_control_open() {
    std::optional<core::Settings> copy;
    return run_modal(core::k_file_control_options_dialog,
                     [&copy](int event, kit::EventRecord& record) { return handle_event(copy, event, record); });
}

}  // namespace cfy::screens
