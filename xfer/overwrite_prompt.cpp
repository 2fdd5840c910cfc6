/*
 * Asks in a modal dialog whether an existing output file is replaced; the handler's 0 closes the
 * dialog and its 1 keeps it open.
 */
#include "xfer/overwrite_prompt.h"

#include "core/resource_ids.h"
#include "screens/dialogs.h"
#include "screens/modal.h"
#include "xfer/conflict_names.h"

namespace cfy::xfer {

int askOverwrite(std::string_view source_name, std::string_view output_name) {
    // Stays 0 when other_event closes the dialog; only the replace button can yield
    // k_overwrite_replace.
    int answer = 0;
    const bool shown = screens::run_modal(core::k_overwrite_prompt_dialog, [&](int event, kit::EventRecord& record) {
        switch (event) {
        case kit::k_event_init: show_conflict_names(record.window, source_name, output_name); return 1;
        case k_overwrite_rename:
        case kit::k_event_cancel: answer = k_overwrite_rename; return 0;
        case k_overwrite_replace: answer = k_overwrite_replace; return 0;
        default: return screens::other_event(core::k_overwrite_prompt_dialog, event, record);
        }
    });
    return shown ? answer : k_overwrite_rename;
}

}  // namespace cfy::xfer
