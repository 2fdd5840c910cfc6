#include "xfer/duplicate_notice.h"

#include "core/texts.h"
#include "screens/dialogs.h"

namespace cfy::xfer {

namespace {

constexpr int kSourceName = 5;
constexpr int kOutputName = 6;
constexpr int kFixIt = 1;

}  // namespace

void showDuplicateName() {
  if (!kit::kit_open_dialog(kit::k_kind_modal, kDuplicateDialog, duplicateNoticeEvent))
    screens::dialog_failed(kDuplicateDialog);
}

int duplicateNoticeEvent(int event, kit::EventRecord& record) {
  switch (event) {
    case kit::k_event_init:
      kit::kit_set_control_text(record.window, kSourceName, screens::prompt_text(0));
      kit::kit_set_control_text(record.window, kOutputName, screens::prompt_text(1));
      kit::kit_beep();
      return 1;
    case kFixIt:
    case kit::k_event_cancel:
      return 0;
    case kit::k_event_char:
      kit::kit_beep();
      return 1;
    case kit::k_event_activate:
      return 1;
    default:
      screens::unexpected_event(kDuplicateDialog, event, record);
      return 1;
  }
}

}  // namespace cfy::xfer
