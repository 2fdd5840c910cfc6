/*
 * Asks in a modal dialog how to go on after a failed file; the callback stores the number of the
 * button pressed as the answer and returns 0 to close.
 */
#include "xfer/skip_done_prompt.h"

#include "core/resource_ids.h"
#include "screens/dialogs.h"
#include "screens/modal.h"
#include "xfer/conversion_status.h"

namespace cfy::xfer {

namespace {

constexpr int k_file_count = 4;

}  // namespace

int askSkipOrDone() {
    // Stays 0 if the dialog closes through an event other than the three answers.
    int answer = 0;
    const bool shown = screens::run_modal(core::k_skip_done_prompt_dialog, [&](int event, kit::EventRecord& record) {
        switch (event) {
        case kit::k_event_init:
            kit::kit_set_control_text(record.window, k_file_count, file_count_text());
            kit::kit_beep();
            return 1;
        case k_skip_done_esc:
        case k_skip_done_skip:
        case k_skip_done_done: answer = event; return 0;
        default: return screens::other_event(core::k_skip_done_prompt_dialog, event, record);
        }
    });
    return shown ? answer : k_skip_done_esc;
}

}  // namespace cfy::xfer
