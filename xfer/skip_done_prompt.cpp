#include "xfer/skip_done_prompt.h"

#include "core/texts.h"
#include "xfer/conversion_status.h"
#include "screens/dialogs.h"

namespace cfy::xfer {

namespace {

constexpr int kFileCount = 4;

struct SkipDonePromptState {
  int answer = 0;
};

SkipDonePromptState& state() {
  static SkipDonePromptState s;
  return s;
}

}  // namespace

int askSkipOrDone() {
  if (!kit::kit_open_dialog(kit::k_kind_modal, kSkipDoneDialog, skipDonePromptEvent)) {
    screens::dialog_failed(kSkipDoneDialog);
    return kSkipDoneEsc;
  }
  return state().answer;
}

int skipDonePromptEvent(int event, kit::EventRecord& record) {
  switch (event) {
    case kit::k_event_init:
      state().answer = 0;
      kit::kit_set_control_text(record.window, kFileCount, fileCountText());
      kit::kit_beep();
      return 1;
    case kSkipDoneEsc:
    case kSkipDoneSkip:
    case kSkipDoneDone:
      state().answer = event;
      return 0;
    case kit::k_event_char:
      kit::kit_beep();
      return 1;
    case kit::k_event_activate:
      return 1;
    default:
      screens::unexpected_event(kSkipDoneDialog, event, record);
      return 1;
  }
}

void skipDonePromptReset() { state() = SkipDonePromptState{}; }

}  // namespace cfy::xfer
