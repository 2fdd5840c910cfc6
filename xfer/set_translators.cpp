#include "xfer/set_translators.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

#include "core/resource_ids.h"
#include "core/settings.h"
#include "core/texts.h"
#include "fs/remotefs.h"
#include "screens/dialogs.h"
#include "screens/modal.h"
#include "xfer/format_catalogue.h"
#include "xfer/transfer_flags.h"
#include "xfer/translator_table.h"

namespace cfy::xfer {

namespace {

constexpr int kLeftList = 5;
constexpr int kRightList = 7;
constexpr int kLeftName = 11;
constexpr int kRightName = 12;
constexpr int kLeftHeading = 17;
constexpr int kRightHeading = 18;
constexpr int kDirectionText = 4;
constexpr int kDirectionButton = 10;
constexpr int kClearButton = 9;
constexpr int kAllFormatsLeftBox = 15;
constexpr int kAllFormatsRightBox = 16;
constexpr int kCloseRequest = 1075;
constexpr int kEventOptionsChanged = 1201;

constexpr int kMissingFormatText = 702;
constexpr int kAnswerModeText = 703;
constexpr int kPcHeadingText = 704;
constexpr int kMacHeadingText = 705;
constexpr int kFirstDirectionText = 751;
constexpr int kFirstFormatName = 2001;  // display name of catalogue entry 0

constexpr int kHeadingWidth = 23;
constexpr int kCentre = 1;

constexpr std::int16_t kFirstNone = 0;
constexpr std::int16_t kFirstLeft = 1;
constexpr std::int16_t kFirstRight = 2;

enum class Side { Left, Right };

// One side's offered formats in the order its list box shows them.
struct FormatList {
  std::vector<std::string> names;
  std::vector<FormatId> ids;
  int choice = -1;  // list index of the current choice
};

struct SetTranslatorsState {
  kit::WindowId window = 0;
  std::optional<core::Settings> working;  // exists while the screen is open
  FormatList left;
  FormatList right;
};

SetTranslatorsState& state() {
  static SetTranslatorsState s;
  return s;
}

FormatList& listOf(Side side) { return side == Side::Left ? state().left : state().right; }
int listId(Side side) { return side == Side::Left ? kLeftList : kRightList; }
int nameControl(Side side) { return side == Side::Left ? kLeftName : kRightName; }
const char* listName(Side side) { return side == Side::Left ? "Left Format" : "Right Format"; }

std::int16_t& formatOf(Side side, core::Settings& s) {
  return side == Side::Left ? s.leftFormat : s.rightFormat;
}

std::span<const FormatId> offeredOn(Side side, const core::Settings& s) {
  const TransferFlags& flags = transferFlags();
  if (side == Side::Left) return leftOfferedFormats(s.allFormatsLeft != 0);
  return rightOfferedFormats(s.allFormatsRight != 0, flags.pcToPcMode, fs::remotefs_state().remote_s7);
}

// A candidate is narrowed by the other side only when the other side was
// chosen first and holds a format.
bool pairsWithOtherSide(Side side, FormatId candidate, const core::Settings& s) {
  if (side == Side::Left) {
    return s.firstSide != kFirstRight || s.rightFormat == kNoFormat ||
           isTranslationOffered(candidate, s.rightFormat, s.direction);
  }
  return s.firstSide != kFirstLeft || s.leftFormat == kNoFormat ||
         isTranslationOffered(s.leftFormat, candidate, s.direction);
}

// Orders names without regard to letter case, so "dBase" sorts among the Ds.
bool nameBefore(const std::string& a, const std::string& b) {
  auto lower = [](unsigned char c) { return std::tolower(c); };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](unsigned char x, unsigned char y) { return lower(x) < lower(y); });
}

void insertSorted(FormatList& list, std::string name, FormatId id) {
  auto at = std::upper_bound(list.names.begin(), list.names.end(), name, nameBefore);
  const auto offset = at - list.names.begin();
  list.names.insert(at, std::move(name));
  list.ids.insert(list.ids.begin() + offset, id);
}

void normaliseFirstSide(core::Settings& s) {
  if (s.leftFormat == kNoFormat && s.rightFormat == kNoFormat) s.firstSide = kFirstNone;
  if (s.firstSide != kFirstNone) return;
  if (s.leftFormat == kNoFormat) {
    if (s.rightFormat != kNoFormat) s.firstSide = kFirstRight;
  } else if (s.rightFormat == kNoFormat) {
    s.firstSide = kFirstLeft;
  }
}

void showPadded(int control, std::string text) {
  kit::kit_set_control_text(state().window, control, core::pad_text(text, kHeadingWidth, kCentre));
}

// Takes the list box's selection as the side's choice: of two selected
// entries the one just clicked wins; none selected means no format.
void readChoice(Side side) {
  SetTranslatorsState& st = state();
  FormatList& list = listOf(side);
  const int id = listId(side);
  if (kit::kit_list_selected_count(st.window, id) > 1 && list.choice >= 0)
    kit::kit_list_select(st.window, id, list.choice, false);
  const int first = kit::kit_list_first_selected(st.window, id);
  const bool known = first >= 0 && static_cast<std::size_t>(first) < list.ids.size();
  list.choice = known ? first : -1;
  formatOf(side, *st.working) = known ? list.ids[static_cast<std::size_t>(first)] : kNoFormat;
  showPadded(nameControl(side), known ? list.names[static_cast<std::size_t>(first)] : std::string());
  normaliseFirstSide(*st.working);
}

void buildList(Side side) {
  SetTranslatorsState& st = state();
  core::Settings& w = *st.working;
  FormatList& list = listOf(side);
  const int id = listId(side);
  list = FormatList{};
  kit::kit_list_freeze(st.window, id);
  kit::kit_list_clear(st.window, id);

  const auto offered = offeredOn(side, w);
  for (std::size_t i = 0; i < kFormatCount; ++i) {
    const FormatId candidate = formatTable[i].id;
    if (!isOffered(offered, candidate) || !pairsWithOtherSide(side, candidate, w)) continue;
    insertSorted(list, core::getString(kFirstFormatName + static_cast<int>(i)), candidate);
  }
  if (!kit::kit_list_add(st.window, id, -1, list.names)) screens::list_box_failed(listName(side));

  std::int16_t& chosen = formatOf(side, w);
  if (chosen != kNoFormat) {
    auto at = std::find(list.ids.begin(), list.ids.end(), chosen);
    if (at != list.ids.end()) {
      list.choice = static_cast<int>(at - list.ids.begin());
      kit::kit_list_select(st.window, id, list.choice, true);
    }
  }
  if (kit::kit_list_count(st.window, id) == 1) kit::kit_list_select(st.window, id, 0, true);
  if (kit::kit_list_selected_count(st.window, id) == 0) chosen = kNoFormat;
  readChoice(side);
  if (list.choice >= 0) {
    kit::kit_list_select(st.window, id, list.choice, true);
    kit::kit_list_show(st.window, id, list.choice);  // a choice far down stays in sight
  }
  kit::kit_list_thaw(st.window, id);
}

// The side chosen first keeps its full list, so it is built first.
void rebuildBoth() {
  if (state().working->firstSide == kFirstLeft) {
    buildList(Side::Left);
    buildList(Side::Right);
  } else {
    buildList(Side::Right);
    buildList(Side::Left);
  }
}

void showDirection() {
  const int n = (state().working->direction == 1 ? 1 : 0) + (transferFlags().pcToPcMode ? 2 : 0);
  kit::kit_set_control_text(state().window, kDirectionText, core::getString(kFirstDirectionText + n));
}

void showAllFormatsBoxes() {
  const core::Settings& w = *state().working;
  kit::kit_set_check(state().window, kAllFormatsLeftBox, w.allFormatsLeft != 0);
  kit::kit_set_check(state().window, kAllFormatsRightBox, w.allFormatsRight != 0);
}

void showHeadings() {
  showPadded(kLeftHeading, core::getString(kPcHeadingText));
  showPadded(kRightHeading, core::getString(transferFlags().pcToPcMode ? kPcHeadingText : kMacHeadingText));
  showAllFormatsBoxes();
  showDirection();
}

void init(kit::WindowId window) {
  SetTranslatorsState& st = state();
  st.window = window;
  st.working = core::settings();
  normaliseFirstSide(*st.working);
  showHeadings();
  buildList(Side::Left);
  buildList(Side::Right);
  kit::kit_set_focus(window, kLeftList);  // the user starts by choosing a format
}

void takeOverAllFormats() {
  core::Settings& w = *state().working;
  const core::Settings& live = core::settings();
  if (w.allFormatsLeft == live.allFormatsLeft && w.allFormatsRight == live.allFormatsRight) return;
  w.allFormatsLeft = live.allFormatsLeft;
  w.allFormatsRight = live.allFormatsRight;
  showAllFormatsBoxes();
  rebuildBoth();
}

void toggleAllFormats(std::int16_t& option, int box) {
  option = option != 0 ? 0 : 1;
  kit::kit_set_check(state().window, box, option != 0);
  takeOverAllFormats();
}

void release() {
  SetTranslatorsState& st = state();
  st.left = FormatList{};
  st.right = FormatList{};
  st.working.reset();
  st.window = 0;
  transferFlags().translatorsIncomplete = 0;
}

// False, with the screen left as it is, while a side has no format.
bool accept() {
  readChoice(Side::Left);
  readChoice(Side::Right);
  const core::Settings& w = *state().working;
  if (w.leftFormat == kNoFormat || w.rightFormat == kNoFormat) {
    kit::kit_beep();
    kit::kit_note_box(core::getString(kMissingFormatText));
    return false;
  }
  core::Settings& live = core::settings();
  live.direction = w.direction;
  live.leftFormat = w.leftFormat;
  live.rightFormat = w.rightFormat;
  live.firstSide = w.firstSide;
  release();
  return true;
}

void recomputeIncomplete() {
  const core::Settings& w = *state().working;
  const core::Settings& live = core::settings();
  const bool incomplete = w.leftFormat != live.leftFormat || w.rightFormat != live.rightFormat ||
                          w.direction != live.direction || live.leftFormat == kNoFormat ||
                          live.rightFormat == kNoFormat;
  transferFlags().translatorsIncomplete = incomplete ? 1 : 0;
}

}  // namespace

bool openSetTranslators() {
  if (core::settings().mode == core::k_mode_answer) {
    kit::kit_beep();
    kit::kit_error_box(core::getString(kAnswerModeText));
    return false;
  }
  SetTranslatorsState& st = state();
  if (st.window != 0 && kit::kit_window_open(st.window)) {
    kit::kit_bring_to_front(st.window);
    return false;
  }
  return screens::run_modal(core::k_set_translators_dialog, setTranslatorsEvent);
}

bool translatorsValid() {
  const core::Settings& s = core::settings();
  return isOffered(offeredOn(Side::Left, s), s.leftFormat) &&
         isOffered(offeredOn(Side::Right, s), s.rightFormat) &&
         isTranslationOffered(s.leftFormat, s.rightFormat, s.direction);
}

int setTranslatorsEvent(int event, kit::EventRecord& record) {
  SetTranslatorsState& st = state();
  switch (event) {
    case kit::k_event_init:
      init(record.window);
      break;
    case kLeftList:
      readChoice(Side::Left);
      buildList(Side::Right);
      break;
    case kRightList:
      readChoice(Side::Right);
      buildList(Side::Left);
      break;
    case kClearButton:
      st.working->leftFormat = kNoFormat;
      st.working->rightFormat = kNoFormat;
      normaliseFirstSide(*st.working);
      buildList(Side::Left);
      buildList(Side::Right);
      break;
    case kDirectionText:
    case kDirectionButton:
      st.working->direction = st.working->direction == 1 ? 0 : 1;
      showDirection();
      normaliseFirstSide(*st.working);
      rebuildBoth();
      break;
    case kAllFormatsLeftBox:
      toggleAllFormats(core::settings().allFormatsLeft, kAllFormatsLeftBox);
      break;
    case kAllFormatsRightBox:
      toggleAllFormats(core::settings().allFormatsRight, kAllFormatsRightBox);
      break;
    case kEventOptionsChanged:
      takeOverAllFormats();
      break;
    case kit::k_event_ok:
      if (accept()) return 0;
      break;
    case kit::k_event_cancel:
    case kit::k_event_close:
    case kCloseRequest:
      release();
      return 0;
    default:
      screens::other_event(core::k_set_translators_dialog, event, record);
      break;
  }
  recomputeIncomplete();
  return 1;
}

void setTranslatorsReset() { state() = SetTranslatorsState{}; }

}  // namespace cfy::xfer
