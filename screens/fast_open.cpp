/*
 * Edits the single fastOpen setting through a two-row list in a modal dialog. The choice lives in
 * a private copy until OK stores it and notifies the file selection dialog if that is open; Cancel
 * discards it.
 */
#include "screens/fast_open.h"

#include <optional>

#include "core/resource_ids.h"
#include "core/settings.h"
#include "screens/dialogs.h"
#include "screens/modal.h"

namespace cfy::screens {

namespace {

constexpr int k_open_list = 4;

// One run of the dialog: the private copy it edits, set from its init to OK or Cancel,
// and its list.
struct FastOpen {
    std::optional<core::Settings> copy;
    // Texts 1121 and 1122 stand for the codes 1 and 2, in that order.
    ChoiceList choice{k_open_list, 1121, 1122, {1, 2}, "Open"};
};

int handle_event(FastOpen& dialog, int event, kit::EventRecord& record) {
    const kit::WindowId window = record.window;
    if (event == kit::k_event_init) {
        dialog.copy = core::settings();
        dialog.choice.fill(window, dialog.copy->fastOpen);
        return 1;
    }
    if (!dialog.copy) return other_event(core::k_fast_open_dialog, event, record);
    switch (event) {
    case kit::k_event_ok:
        // Reads the list again, so OK stores the row selected now even if no list event came
        // before it.
        dialog.copy->fastOpen = dialog.choice.read_as<core::FastOpen>(window);
        core::settings().fastOpen = dialog.copy->fastOpen;
        dialog.copy.reset();
        if (kit::WindowId w = kit::kit_find_dialog(core::k_select_files_dialog))
            kit::kit_dialog_event(w, k_event_fast_open_changed);
        return 0;
    case kit::k_event_cancel: dialog.copy.reset(); return 0;
    case k_open_list: dialog.copy->fastOpen = dialog.choice.read_as<core::FastOpen>(window); return 1;
    default: return other_event(core::k_fast_open_dialog, event, record);
    }
}

}  // namespace

int fast_open_open() {
    // Captured by reference below, which works because run_modal returns only after the dialog has
    // closed.
    FastOpen dialog;
    return run_modal(core::k_fast_open_dialog,
                     [&dialog](int event, kit::EventRecord& record) { return handle_event(dialog, event, record); });
}

}  // namespace cfy::screens
