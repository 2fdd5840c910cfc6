#include "xfer/name_prompt.h"

#include <string>

#include "core/texts.h"
#include "platform/cformat.h"
#include "xfer/transfer_flags.h"
#include "screens/dialogs.h"

namespace cfy::xfer {

namespace {

constexpr int kTitle = 4;
constexpr int kSourceName = 5;
constexpr int kEditField = 6;
constexpr int kLocation = 7;
constexpr int kEditFieldAlso = 20;  // the edit field's second notification

constexpr int kTitleFormat = 1412;
constexpr int kPcWord = 1425;
constexpr int kMacWord = 1426;

constexpr int kPromptWidth = 40;
constexpr int kCentre = 1;
constexpr std::size_t kNameBufferSize = 256;

constexpr std::size_t kDosBaseMax = 8;
constexpr std::size_t kDosExtensionMax = 3;
constexpr std::size_t kMacNameMax = 31;

struct NamePromptState {
  int answer = kNameCancel;
  std::string lastAcceptable;  // at most kNameBufferSize - 1 bytes
  const NameCheck* checkName = nullptr;  // set while askNewName runs
};

NamePromptState& state() {
  static NamePromptState s;
  return s;
}

bool dosCharacter(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) return true;
  return std::string_view("@!#$%&()-_{}").find(c) != std::string_view::npos;
}

bool dosNameInput(std::string_view text) {
  const std::size_t dot = text.find('.');
  const std::string_view base = text.substr(0, dot);
  if (base.empty() || base.size() > kDosBaseMax) return false;
  for (char c : base)
    if (!dosCharacter(c)) return false;
  if (dot == std::string_view::npos) return true;
  const std::string_view extension = text.substr(dot + 1);
  if (extension.size() > kDosExtensionMax) return false;
  for (char c : extension)
    if (!dosCharacter(c)) return false;
  return true;
}

std::string padded(std::string text) { return core::pad_text(text, kPromptWidth, kCentre); }

void init(kit::WindowId window) {
  NamePromptState& st = state();
  st.answer = kNameCancel;
  const std::string side = core::getString(targetIsPc() ? kPcWord : kMacWord);
  kit::kit_set_control_text(window, kTitle, padded(cformat(core::getString(kTitleFormat), {side})));
  kit::kit_set_control_text(window, kSourceName, padded(screens::prompt_text(0)));
  kit::kit_set_control_text(window, kLocation, padded(screens::prompt_text(1)));
  st.lastAcceptable = screens::prompt_text(2).substr(0, kNameBufferSize - 1);
  kit::kit_set_control_text(window, kEditField, st.lastAcceptable);
  kit::kit_set_focus(window, kEditField);
  kit::kit_select_edit_text(window, kEditField);  // typing replaces the proposal
}

void typed(kit::WindowId window) {
  NamePromptState& st = state();
  const std::string text = kit::kit_get_control_text(window, kEditField);
  if (acceptableNameInput(text, targetIsPc())) {
    st.lastAcceptable = text;
    return;
  }
  kit::kit_set_control_text(window, kEditField, st.lastAcceptable);
  kit::kit_beep();
}

// True when the name was accepted and the prompt closes.
bool confirm(kit::WindowId window) {
  NamePromptState& st = state();
  const std::string name = kit::kit_get_control_text(window, kEditField);
  // An empty name would create a file without a name.
  if (name.empty()) {
    kit::kit_beep();
    return false;
  }
  if (st.checkName && *st.checkName && (*st.checkName)(name) != 0) return false;
  screens::set_prompt_texts("", "", name, "");
  st.answer = kNameOk;
  return true;
}

}  // namespace

bool acceptableNameInput(std::string_view text, bool pcTarget) {
  if (text.empty()) return true;
  if (pcTarget) return dosNameInput(text);
  return text.find(':') == std::string_view::npos && text.size() <= kMacNameMax;
}

int askNewName(const NameCheck& checkName) {
  NamePromptState& st = state();
  st.answer = kNameCancel;
  st.checkName = &checkName;
  const int opened = kit::kit_open_dialog(kit::k_kind_modal, kNamePromptDialog, namePromptEvent);
  st.checkName = nullptr;
  if (!opened) {
    screens::dialog_failed(kNamePromptDialog);
    return kNameCancel;
  }
  return st.answer;
}

int namePromptEvent(int event, kit::EventRecord& record) {
  switch (event) {
    case kit::k_event_init:
      init(record.window);
      return 1;
    case kEditField:
    case kEditFieldAlso:
      typed(record.window);
      return 1;
    case kit::k_event_ok:
      return confirm(record.window) ? 0 : 1;
    case kit::k_event_cancel:
      state().answer = kNameCancel;
      return 0;
    case kit::k_event_char:
      kit::kit_beep();
      return 1;
    case kit::k_event_activate:
      return 1;
    default:
      screens::unexpected_event(kNamePromptDialog, event, record);
      return 1;
  }
}

void namePromptReset() { state() = NamePromptState{}; }

}  // namespace cfy::xfer
