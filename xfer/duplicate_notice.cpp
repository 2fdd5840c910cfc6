/*
 * Answers the events of the duplicate-name dialog: init puts both names into the window, and
 * events not handled here go on to screens::other_event.
 */
#include "xfer/duplicate_notice.h"

#include "core/resource_ids.h"
#include "screens/dialogs.h"
#include "screens/modal.h"
#include "xfer/conflict_names.h"

namespace cfy::xfer {

namespace {

constexpr int k_fix_it = 1;

}  // namespace

void showDuplicateName(std::string_view source_name, std::string_view output_name) {
    screens::run_modal(core::k_duplicate_notice_dialog, [&](int event, kit::EventRecord& record) {
        switch (event) {
        case kit::k_event_init: show_conflict_names(record.window, source_name, output_name); return 1;
        // Both ways out return the same 0, and callers are not told which.
        case k_fix_it:
        case kit::k_event_cancel: return 0;
        default: return screens::other_event(core::k_duplicate_notice_dialog, event, record);
        }
    });
}

}  // namespace cfy::xfer
