#include "xfer/duplicate_notice.h"

#include "core/resource_ids.h"
#include "screens/dialogs.h"
#include "screens/modal.h"

namespace cfy::xfer {

namespace {

constexpr int kSourceName = 5;
constexpr int kOutputName = 6;
constexpr int kFixIt = 1;

}  // namespace

void showDuplicateName(std::string_view source_name, std::string_view output_name) {
  screens::run_modal(core::k_duplicate_notice_dialog, [&](int event, kit::EventRecord& record) {
    switch (event) {
      case kit::k_event_init:
        kit::kit_set_control_text(record.window, kSourceName, source_name);
        kit::kit_set_control_text(record.window, kOutputName, output_name);
        kit::kit_beep();
        return 1;
      case kFixIt:
      case kit::k_event_cancel:
        return 0;
      default:
        return screens::other_event(core::k_duplicate_notice_dialog, event, record);
    }
  });
}

}  // namespace cfy::xfer
