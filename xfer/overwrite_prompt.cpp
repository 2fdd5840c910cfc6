#include "xfer/overwrite_prompt.h"

#include "core/resource_ids.h"
#include "screens/dialogs.h"
#include "screens/modal.h"

namespace cfy::xfer {

namespace {

constexpr int kSourceName = 5;
constexpr int kOutputName = 6;

}  // namespace

int askOverwrite(std::string_view source_name, std::string_view output_name) {
  int answer = 0;
  const bool shown = screens::run_modal(core::k_overwrite_prompt_dialog, [&](int event, kit::EventRecord& record) {
    switch (event) {
      case kit::k_event_init:
        kit::kit_set_control_text(record.window, kSourceName, source_name);
        kit::kit_set_control_text(record.window, kOutputName, output_name);
        kit::kit_beep();
        return 1;
      case kOverwriteRename:
      case kit::k_event_cancel:
        answer = kOverwriteRename;
        return 0;
      case kOverwriteReplace:
        answer = kOverwriteReplace;
        return 0;
      default:
        return screens::other_event(core::k_overwrite_prompt_dialog, event, record);
    }
  });
  return shown ? answer : kOverwriteRename;
}

}  // namespace cfy::xfer
