#include "xfer/select_files.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/shell_hooks.h"
#include "core/texts.h"
#include "platform/cformat.h"
#include "core/settings.h"
#include "xfer/ascii_case.h"
#include "xfer/connection.h"
#include "xfer/conversion_status.h"
#include "xfer/entry_lookup.h"
#include "xfer/format_catalogue.h"
#include "xfer/pane_filter.h"
#include "xfer/set_translators.h"
#include "xfer/transfer_engine.h"
#include "xfer/transfer_flags.h"
#include "screens/menus.h"
#include "screens/dialogs.h"
#include "core/resource_ids.h"

namespace cfy::xfer {

namespace {

constexpr int kConvertButton = 1;
constexpr int kLeftList = 5;
constexpr int kRightList = 7;
constexpr int kLeftOpen = 9;
constexpr int kRightOpen = 13;
constexpr int kLeftDrive = 14;
constexpr int kRightDrive = 15;
constexpr int kSetTranslatorsButton = 10;
constexpr int kLeftFormatName = 11;
constexpr int kRightFormatName = 12;
constexpr int kDisconnectButton = 16;
constexpr int kLeftPath = 17;
constexpr int kRightPath = 18;
constexpr int kLeftStatus = 19;
constexpr int kRightStatus = 20;
constexpr int kLeftTitle = 21;
constexpr int kRightTitle = 22;
constexpr int kCloseRequest = 1075;

constexpr int kWindowTitleText = 800;
constexpr int kSelectedText = 801;
constexpr int kAvailableText = 802;
constexpr int kIncompleteText = 803;
constexpr int kNoFileText = 804;
constexpr int kCancelText = 807;
constexpr int kContinueText = 808;
constexpr int kPcFilesText = 812;
constexpr int kMacFilesText = 813;
constexpr int kLocalRootText = 851;   // then its parent entry
constexpr int kRemoteRootText = 861;
constexpr int kPcViewRootText = 871;
constexpr int kFirstDirectionText = 751;


constexpr int kTitleWidth = 30;
constexpr int kStatusWidth = 27;
constexpr int kCentre = 1;
constexpr std::size_t kPathShown = 30;
constexpr std::size_t kPathBuilt = 50;

constexpr int kCtrlT = 20;
constexpr std::int16_t kFastOpen = 2;
constexpr int kContinueAnswer = 1;

enum class Side { Left, Right };

struct SelectFilesState {
  kit::WindowId window = 0;
  std::optional<core::Settings> working;
  std::string title;
  int rememberedLeft = -1;  // row of the chosen root, parent or folder entry
  int rememberedRight = -1;
};

SelectFilesState& state() {
  static SelectFilesState s;
  return s;
}

const core::Settings& working() {
  const SelectFilesState& st = state();
  return st.working ? *st.working : core::settings();
}

Side sourceSide() { return working().direction == 1 ? Side::Left : Side::Right; }
Side otherSide(Side side) { return side == Side::Left ? Side::Right : Side::Left; }
int listOf(Side side) { return side == Side::Left ? kLeftList : kRightList; }
int& rememberedOf(Side side) { return side == Side::Left ? state().rememberedLeft : state().rememberedRight; }
fs::FsRequest& requestOf(Side side) { return side == Side::Left ? leftRequest() : rightRequest(); }
bool runRequest(Side side) { return side == Side::Left ? runLeftRequest() : runRightRequest(); }
bool remoteView(Side side) { return side == Side::Right && !transferFlags().pcToPcMode; }

std::string padded(std::string text, int width) { return core::pad_text(text, width, kCentre); }

void show(int control, std::string text, int width) {
  kit::kit_set_control_text(state().window, control, padded(std::move(text), width));
}

std::vector<int> selectedRows(Side side) {
  const kit::WindowId w = state().window;
  std::vector<int> rows;
  const int count = kit::kit_list_count(w, listOf(side));
  for (int i = 0; i < count; ++i)
    if (kit::kit_list_is_selected(w, listOf(side), i)) rows.push_back(i);
  return rows;
}

std::string rowText(Side side, int row) { return kit::kit_list_text(state().window, listOf(side), row); }

bool isDirectoryRow(RowKind kind) { return kind != RowKind::File; }

// Names in the order of the kit's sorted insertion: letter case aside, then
// byte for byte so that the order never depends on the listing's.
bool rowBefore(const std::string& a, const std::string& b) {
  const bool folded = std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                                   [](char x, char y) { return asciiUpper(x) < asciiUpper(y); });
  if (folded) return true;
  if (!equalsIgnoringAsciiCase(a, b)) return false;
  return a < b;
}

bool listed(Side side, const fs::FileEntry& entry) {
  const core::Settings& w = working();
  if (side == Side::Left) return showsOnPcSide(false, entry.name, w.leftFormat, w.showAllFilesLeft != 0);
  if (transferFlags().pcToPcMode) return showsOnPcSide(false, entry.name, w.rightFormat, w.showAllFilesRight != 0);
  return showsOnMacSide(false, entry.name, entry.type, entry.creator, w.rightFormat, w.showAllFilesRight != 0);
}

int rootTextOf(Side side) {
  if (side == Side::Left) return kLocalRootText;
  return transferFlags().pcToPcMode ? kPcViewRootText : kRemoteRootText;
}

void showPath(Side side) {
  kit::kit_set_control_text(state().window, side == Side::Left ? kLeftPath : kRightPath,
                            pathLine(requestOf(side), remoteView(side)));
}

void buildPane(Side side) {
  const kit::WindowId w = state().window;
  const int list = listOf(side);
  std::vector<std::string> folders;
  std::vector<std::string> files;
  for (const fs::FileEntry& e : requestOf(side).catalogue) {
    if (e.kind == fs::KIND_FOLDER) folders.push_back("[ " + e.name + " ]");
    else if (listed(side, e)) files.push_back(" " + e.name);
  }
  std::stable_sort(folders.begin(), folders.end(), rowBefore);
  std::stable_sort(files.begin(), files.end(), rowBefore);
  std::vector<std::string> rows{core::getString(rootTextOf(side)), core::getString(rootTextOf(side) + 1)};
  rows.insert(rows.end(), folders.begin(), folders.end());
  rows.insert(rows.end(), files.begin(), files.end());

  kit::kit_list_freeze(w, list);
  kit::kit_list_clear(w, list);
  if (!kit::kit_list_add(w, list, -1, rows)) screens::list_box_failed(side == Side::Left ? "Left File" : "Right File");
  kit::kit_list_thaw(w, list);
  rememberedOf(side) = -1;
  showPath(side);
}

void buildBothPanes() {
  buildPane(Side::Left);
  buildPane(Side::Right);
}

void showStatusLines() {
  const Side source = sourceSide();
  fs::FsRequest& sourceRequest = requestOf(source);
  int files = 0;
  std::int64_t bytes = 512;  // so that half a K or more counts as one
  for (int row : selectedRows(source)) {
    const std::string text = rowText(source, row);
    if (classifyRow(text) != RowKind::File) continue;
    const fs::FileEntry* e = findExactName(sourceRequest.catalogue, rowName(text));
    if (e == nullptr || e->kind != fs::KIND_FILE) continue;
    ++files;
    bytes += e->size;
  }
  const std::string selected =
      files == 0 ? std::string() : cformat(core::getString(kSelectedText), {files, static_cast<long long>(bytes / 1024)});
  const fs::FileEntry* volume = requestOf(otherSide(source)).path.first();
  const std::string available =
      volume == nullptr ? std::string() : cformat(core::getString(kAvailableText), {static_cast<long>(volume->size / 1024)});
  show(source == Side::Left ? kLeftStatus : kRightStatus, selected, kStatusWidth);
  show(source == Side::Left ? kRightStatus : kLeftStatus, available, kStatusWidth);
}

void openFolderOf(Side side, std::int32_t id) {
  fs::FsRequest& request = requestOf(side);
  request.op = fs::FS_OPEN_FOLDER;
  request.arg = id;
  runRequest(side);
  buildPane(side);
}

const fs::FileEntry* parentOf(const fs::FsRequest& request) {
  return request.path.before(request.pathTail != nullptr ? request.pathTail : request.path.last());
}

void openSelected(Side side) {
  const kit::WindowId w = state().window;
  const int first = kit::kit_list_first_selected(w, listOf(side));
  if (first < 0) return;
  const std::string text = rowText(side, first);
  const fs::FsRequest& request = requestOf(side);
  const fs::FileEntry* target = nullptr;
  switch (classifyRow(text)) {
    case RowKind::Root: target = request.path.first(); break;
    case RowKind::Parent: target = parentOf(request); break;
    case RowKind::Folder: {
      const fs::FileEntry* e = findExactName(request.catalogue, rowName(text));
      if (e != nullptr && e->kind == fs::KIND_FOLDER) target = e;
      break;
    }
    case RowKind::Named:
    case RowKind::File: break;
  }
  kit::kit_list_select(w, listOf(side), -1, false);
  if (target != nullptr) openFolderOf(side, target->id);
}

// Folders are chosen one at a time on either side; files only on the source
// side, and not together with a folder.
void selectionChanged(Side side, const kit::EventRecord& record) {
  const kit::WindowId w = state().window;
  const int list = listOf(side);
  int& remembered = rememberedOf(side);
  const bool target = side != sourceSide();
  bool newFolder = false;
  for (int row : selectedRows(side)) {
    if (isDirectoryRow(classifyRow(rowText(side, row)))) {
      if (row == remembered) kit::kit_list_select(w, list, row, false);
      else newFolder = true;
    } else if (newFolder) {
      kit::kit_list_select(w, list, row, false);
    } else if (target) {
      kit::kit_list_select(w, list, row, false);
      kit::kit_beep();
    }
  }
  remembered = newFolder ? kit::kit_list_first_selected(w, list) : -1;
  const bool open = record.action == kit::ControlAction::double_clicked || working().fastOpen == kFastOpen;
  if (newFolder && open) openSelected(side);
}

void nextVolume(Side side) {
  requestOf(side).op = fs::FS_NEXT_VOLUME;
  runRequest(side);
  buildPane(side);
}

void selectAllFiles() {
  const Side source = sourceSide();
  const kit::WindowId w = state().window;
  const int count = kit::kit_list_count(w, listOf(source));
  for (int row = 0; row < count; ++row)
    kit::kit_list_select(w, listOf(source), row, classifyRow(rowText(source, row)) == RowKind::File);
}

void showNewFiles() {
  const core::Settings& w = working();
  std::optional<Side> side;
  if (w.direction == 1 && w.showNewFilesRight != 0) side = Side::Right;
  if (w.direction == 0 && w.showNewFilesLeft != 0) side = Side::Left;
  if (!side) return;
  const fs::FileEntry* current = requestOf(*side).pathTail;
  if (current == nullptr) buildPane(*side);
  else openFolderOf(*side, current->id);
}

// A translator choice made through the menu reaches the screen only here:
// the panes must show what the run will use before files are collected.
void takeLiveTranslatorSettings() {
  const core::Settings& live = core::settings();
  const core::Settings& w = working();
  if (live.direction != w.direction || live.leftFormat != w.leftFormat || live.rightFormat != w.rightFormat)
    applySettingsChange();
}

bool bothFormatsChosen() {
  const core::Settings& w = working();
  return w.leftFormat != kNoFormat && w.rightFormat != kNoFormat;
}

void chooseTranslators() {
  openSetTranslators();
  applySettingsChange();
}

// True when a run took place. A conversion without a format on either side cannot
// succeed (the Set Translators screen may have been cancelled when it opened at
// connect), so none is started: the user is asked and sent to Set Translators.
bool convertAndTransferPressed() {
  takeLiveTranslatorSettings();
  if (transferFlags().translatorsIncomplete != 0 || !bothFormatsChosen()) {
    const int answer = kit::kit_ask_box(core::getString(kCancelText), core::getString(kContinueText), "",
                                        core::getString(kIncompleteText));
    if (answer != kContinueAnswer) return false;
  }
  if (!bothFormatsChosen()) {
    chooseTranslators();
    return false;
  }
  showStatusLines();
  const Side source = sourceSide();
  std::vector<std::string> rows;
  for (int row : selectedRows(source)) {
    std::string text = rowText(source, row);
    if (classifyRow(text) == RowKind::File) rows.push_back(std::move(text));
  }
  if (rows.empty()) {
    kit::kit_beep();
    kit::kit_error_box(core::getString(kNoFileText));
    return false;
  }
  if (!openConversionStatus()) return false;
  const kit::WindowId w = state().window;
  kit::kit_enable_window(w, false);
  screens::menu_state(core::k_conversion_status_dialog);
  kit::kit_process_events();
  convertAndTransfer(rows);
  screens::menu_state(core::k_select_files_dialog);
  kit::kit_enable_window(w, true);
  return true;
}

void character(const kit::EventRecord& record) {
  if (record.key == kCtrlT && record.shift && record.control) {
    if (const auto& open = core::shell_hooks().open_trace_options) open();
  } else if (record.key == kit::k_key_f1) {
    kit::kit_help();
  } else {
    kit::kit_beep();
  }
}

void init(kit::WindowId window) {
  SelectFilesState& st = state();
  st.window = window;
  st.working = core::settings();
  show(kLeftTitle, core::getString(kPcFilesText), kTitleWidth);
  show(kRightTitle, core::getString(kMacFilesText), kTitleWidth);
  if (transferFlags().pcToPcMode) clearPcToPcMode();
  if (st.working->leftFormat == kNoFormat || st.working->rightFormat == kNoFormat) {
    transferFlags().translatorsIncomplete = kTranslatorsUnchecked;
    chooseTranslators();
  }
  showSelectFilesTitles();
  buildBothPanes();
  showStatusLines();
}

}  // namespace

RowKind classifyRow(std::string_view row) {
  if (row.empty()) return RowKind::File;
  switch (row[0]) {
    case '/':
    case '\\': return RowKind::Root;
    case '.': return RowKind::Parent;
    case '<': return RowKind::Named;
    case '[': {
      const char next = row.size() > 1 ? row[1] : ' ';
      if (next == '.') return RowKind::Parent;
      if (next == '/' || next == '\\') return RowKind::Root;
      return RowKind::Folder;
    }
    default: return RowKind::File;
  }
}

std::string rowName(std::string_view row) {
  if (classifyRow(row) == RowKind::Folder) {
    row.remove_prefix(row.size() > 1 && row[1] == ' ' ? 2 : 1);
    if (row.ends_with(" ]")) row.remove_suffix(2);
    else if (row.ends_with("]")) row.remove_suffix(1);
    return std::string(row);
  }
  if (!row.empty()) row.remove_prefix(1);
  return std::string(row);
}

std::string pathLine(const fs::FsRequest& request, bool remoteVolume) {
  std::string text;
  std::string first;
  const fs::FileEntry* volume = request.path.first();
  for (const fs::FileEntry& e : request.path) {
    if (text.size() > kPathBuilt) break;
    if (&e != volume) text += '\\';
    text += e.name;
    if (&e == volume) {
      if (remoteVolume) text += ':';
      first = text;
    }
  }
  const fs::FileEntry* current = request.pathTail != nullptr ? request.pathTail : request.path.last();
  if (text.size() > kPathShown && current != nullptr) text = first + "\\...\\" + current->name;
  text.resize(std::min(text.size(), kPathShown));
  return padded(text, kTitleWidth);
}

bool openSelectFiles() {
  if (kit::kit_open_dialog(kit::k_kind_modeless, core::k_select_files_dialog, selectFilesEvent)) return true;
  screens::dialog_failed(core::k_select_files_dialog);
  return false;
}

kit::WindowId selectFilesWindow() {
  const kit::WindowId w = state().window;
  return w != 0 && kit::kit_window_open(w) ? w : 0;
}

const std::string& selectFilesTitle() { return state().title; }

void showSelectFilesTitles() {
  SelectFilesState& st = state();
  if (st.window == 0) return;
  const core::Settings& w = working();
  const bool pcView = transferFlags().pcToPcMode;
  const int direction = (w.direction == 1 ? 1 : 0) + (pcView ? 2 : 0);
  st.title = cformat(core::getString(kWindowTitleText), {core::getString(kFirstDirectionText + direction)});
  kit::kit_set_title(st.window, st.title);
  show(kLeftTitle, core::getString(kPcFilesText), kTitleWidth);
  show(kRightTitle, core::getString(pcView ? kPcFilesText : kMacFilesText), kTitleWidth);
  if (w.leftFormat != kNoFormat) show(kLeftFormatName, std::string(formatName(w.leftFormat)), kTitleWidth);
  if (w.rightFormat != kNoFormat) show(kRightFormatName, std::string(formatName(w.rightFormat)), kTitleWidth);
}

void rebuildRightPane() {
  if (state().window != 0) buildPane(Side::Right);
}

void applySettingsChange() {
  SelectFilesState& st = state();
  if (st.window == 0) return;
  const core::Settings old = working();
  st.working = core::settings();
  const core::Settings& now = *st.working;
  if (old.direction != now.direction) {
    showSelectFilesTitles();
    buildBothPanes();
    return;
  }
  const bool left = old.leftFormat != now.leftFormat || old.showAllFilesLeft != now.showAllFilesLeft;
  const bool right = old.rightFormat != now.rightFormat || old.showAllFilesRight != now.showAllFilesRight;
  if (left || right) showSelectFilesTitles();
  if (left) buildPane(Side::Left);
  if (right) buildPane(Side::Right);
}

void releaseSelectFiles() { state() = SelectFilesState{}; }

int selectFilesEvent(int event, kit::EventRecord& record) {
  SelectFilesState& st = state();
  switch (event) {
    case kit::k_event_init:
      init(record.window);
      return 1;
    case kConvertButton:
      if (convertAndTransferPressed()) return 1;
      break;
    case kit::k_event_cancel:
    case kEventDeselectAll:
      buildBothPanes();
      break;
    case kLeftList:
      selectionChanged(Side::Left, record);
      break;
    case kRightList:
      selectionChanged(Side::Right, record);
      break;
    case kLeftOpen:
      openSelected(Side::Left);
      break;
    case kRightOpen:
      openSelected(Side::Right);
      break;
    case kLeftDrive:
      nextVolume(Side::Left);
      break;
    case kRightDrive:
      nextVolume(Side::Right);
      break;
    case kSetTranslatorsButton:
      chooseTranslators();
      break;
    case kEventDisplayChanged:
      applySettingsChange();
      break;
    case kEventSelectAll:
      selectAllFiles();
      break;
    case kEventShowNewFiles:
      showNewFiles();
      break;
    case kEventSettingsChanged:
      st.working = core::settings();
      break;
    case kEventRightToPc:
      enterPcToPcMode();
      break;
    case kEventRightToRemote:
      leavePcToPcMode();
      break;
    case kDisconnectButton:
    case kit::k_event_close:
      if (st.window != 0) endConnection();
      return 0;
    case kCloseRequest:
      st.window = 0;
      return 0;
    case kit::k_event_activate:
      break;
    case kit::k_event_char:
      character(record);
      break;
    default:
      screens::unexpected_event(core::k_select_files_dialog, event, record);
      break;
  }
  showStatusLines();
  return 1;
}

void selectFilesReset() { state() = SelectFilesState{}; }

}  // namespace cfy::xfer
