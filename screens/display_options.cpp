/*
 * Lets the user edit six display flags on a private copy of the settings in a modal dialog. Init
 * loads the copy and sets the boxes, each click flips one flag in the copy, and OK writes the six
 * flags back before telling two other dialogs, if they are open. Cancel drops the copy.
 */
#include "screens/display_options.h"

#include <array>
#include <optional>

#include "core/resource_ids.h"
#include "core/settings.h"
#include "screens/dialogs.h"
#include "screens/modal.h"

namespace cfy::screens {

namespace {

using Field = core::Flag core::Settings::*;
struct CheckField {
    int control;
    Field field;
};
// The one place that pairs a check box with its flag; init, clicks and OK all go through it, so a
// new row is covered by all three.
constexpr std::array<CheckField, 6> k_checks{{
    {4, &core::Settings::allFormatsLeft},
    {5, &core::Settings::allFormatsRight},
    {6, &core::Settings::showAllFilesLeft},
    {7, &core::Settings::showAllFilesRight},
    {8, &core::Settings::showNewFilesLeft},
    {9, &core::Settings::showNewFilesRight},
}};

// A click arrives as an event with the control's own number; null means the event is no check box.
const CheckField* check_of(int control) {
    for (const auto& c : k_checks)
        if (c.control == control) return &c;
    return nullptr;
}

void send_if_open(int dialog, int event) {
    if (kit::WindowId w = kit::kit_find_dialog(dialog)) kit::kit_dialog_event(w, event);
}

// The dialog's events; `copy` is the private copy it edits, set from its init to OK or Cancel.
int handle_event(std::optional<core::Settings>& copy, int event, kit::EventRecord& record) {
    const kit::WindowId window = record.window;
    if (event == kit::k_event_init) {
        copy = core::settings();
        for (const auto& c : k_checks) kit::kit_set_check(window, c.control, (*copy).*c.field);
        return 1;
    }
    if (!copy) return other_event(core::k_display_options_dialog, event, record);
    if (event == kit::k_event_ok) {
        // Copies field by field, so any other setting changed while the dialog was open is kept.
        for (const auto& c : k_checks) core::settings().*c.field = (*copy).*c.field;
        copy.reset();
        // Sent after the write, so a screen that reads the settings on this event finds the new
        // flags.
        send_if_open(core::k_select_files_dialog, k_event_display_changed);
        send_if_open(core::k_set_translators_dialog, k_event_display_changed);
        return 0;
    }
    if (event == kit::k_event_cancel) {
        copy.reset();
        return 0;
    }
    if (const CheckField* c = check_of(event)) {
        core::Flag& value = (*copy).*c->field;
        value = !value;
        kit::kit_set_check(window, c->control, value);
        return 1;
    }
    return other_event(core::k_display_options_dialog, event, record);
}

}  // namespace

int display_options_open() {
    std::optional<core::Settings> copy;
    return run_modal(core::k_display_options_dialog,
                     [&copy](int event, kit::EventRecord& record) { return handle_event(copy, event, record); });
}

}  // namespace cfy::screens
