#include "xfer/overwrite_prompt.h"

#include "core/texts.h"
#include "screens/dialogs.h"

namespace cfy::xfer {

namespace {

constexpr int kSourceName = 5;
constexpr int kOutputName = 6;

struct OverwritePromptState {
  int answer = 0;
};

OverwritePromptState& state() {
  static OverwritePromptState s;
  return s;
}

}  // namespace

int askOverwrite() {
  if (!kit::kit_open_dialog(kit::k_kind_modal, kOverwriteDialog, overwritePromptEvent)) {
    screens::dialog_failed(kOverwriteDialog);
    return kOverwriteRename;
  }
  return state().answer;
}

int overwritePromptEvent(int event, kit::EventRecord& record) {
  switch (event) {
    case kit::k_event_init:
      state().answer = 0;
      kit::kit_set_control_text(record.window, kSourceName, screens::prompt_text(0));
      kit::kit_set_control_text(record.window, kOutputName, screens::prompt_text(1));
      kit::kit_beep();
      return 1;
    case kOverwriteRename:
    case kit::k_event_cancel:
      state().answer = kOverwriteRename;
      return 0;
    case kOverwriteReplace:
      state().answer = kOverwriteReplace;
      return 0;
    case kit::k_event_char:
      kit::kit_beep();
      return 1;
    case kit::k_event_activate:
      return 1;
    default:
      screens::unexpected_event(kOverwriteDialog, event, record);
      return 1;
  }
}

void overwritePromptReset() { state() = OverwritePromptState{}; }

}  // namespace cfy::xfer
