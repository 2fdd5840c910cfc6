#include "xfer/conversion_status.h"

#include "core/texts.h"
#include "diag/log.h"
#include "diag/trace.h"
#include "link/progress.h"
#include "link/transfer_meter.h"
#include "platform/clock.h"
#include "platform/cformat.h"
#include "core/settings.h"
#include "screens/dialogs.h"
#include "core/resource_ids.h"

namespace cfy::xfer {

namespace {

constexpr int kDirectionLine = 5;
constexpr int kFromLine = 6;
constexpr int kToWord = 7;
constexpr int kToLine = 8;
constexpr int kFirstStatusLine = 9;  // status line 1; lines 2 to 4 follow
constexpr int kFileCount = 13;
constexpr int kBarLine = 14;     // the moving file's bar, under the status lines
constexpr int kAmountLine = 15;  // its bytes and rate
constexpr int kDoneButton = 1;
constexpr int kStopButton = 4;
constexpr int kCloseRequest = 1075;
constexpr int kUpdateEvent = 1000;  // + control number

// Done asks the Select Files screen to show the new files of the target side.
constexpr int kEventShowNewFiles = 1203;

constexpr int kTextBase = 1400;
constexpr int kSendingAndTranslating = 1401;
constexpr int kTranslatingAndReceiving = 1402;
constexpr int kFileCountFormat = 1403;
constexpr int kFileAndFormat = 1404;
constexpr int kToText = 1405;
constexpr int kInitializing = 1406;
constexpr int kDoneLabel = 1408;
constexpr int kReceivedBlock = 1421;
constexpr int kSentBlock = 1422;
constexpr int kTranslationProgress = 1423;
constexpr int kFromLog = 1431;
constexpr int kToLog = 1432;
constexpr int kWaitLabel = 1433;

constexpr int kLineWidth = 53;
constexpr int kCentre = 1;

constexpr int kPollReceived = 8;
constexpr int kPollSent = 9;
constexpr int kPollTranslation = 10;

constexpr int kStopRequested = 1;
constexpr int kWindowClosed = 2;

struct ConversionStatusState {
  kit::WindowId window = 0;
  bool done = false;
  bool closingByProgram = false;
  std::string lineText;       // what the next update event shows
  std::string fileCountText;  // empty for a single file
  StatusPoll poll = nullptr;
  link::TransferMeter meter;  // the file now moving
  ProgressWatcher watcher = nullptr;
};

ConversionStatusState& state() {
  static ConversionStatusState s;
  return s;
}

std::string padded(std::string text) { return core::pad_text(text, kLineWidth, kCentre); }

void update(int control, std::string text) {
  ConversionStatusState& st = state();
  st.lineText = std::move(text);
  if (st.window != 0) kit::kit_dialog_event(st.window, kUpdateEvent + control);
}

bool isUpdateEvent(int event) {
  const int control = event - kUpdateEvent;
  return control == kDoneButton || control == kFromLine || (control >= kToLine && control <= kAmountLine);
}

// Left-aligned, so that the bar keeps its place as its figures change.
void showProgress() {
  const link::TransferMeter& meter = state().meter;
  update(kBarLine, link::meter_bar_line(meter, kLineWidth));
  update(kAmountLine, link::meter_amount_line(meter));
  if (ProgressWatcher watcher = state().watcher) watcher(meter);
}

// The bar follows the characters of a progress report, a few times a second.
void advanceProgress(std::int32_t characters) {
  link::TransferMeter& meter = state().meter;
  link::meter_update(meter, characters, platform::clock().now_ms());
  if (link::meter_due(meter)) showProgress();
}

void raiseStop(int request) {
  link::LinkStatus& link = link::link_status();
  link.general_Status = request;
  link.status_Setter = core::k_conversion_status_dialog;
}

// True unless the user asked to stop.
bool pollGoesOn(int caller) {
  StatusPoll poll = state().poll;
  return poll == nullptr || poll(caller) == 0;
}

void init(kit::WindowId window) {
  ConversionStatusState& st = state();
  st.window = window;
  st.done = false;
  link::link_status().general_Status = 0;
  const int directionText =
      core::settings().direction == 1 ? kSendingAndTranslating : kTranslatingAndReceiving;
  const std::string direction = core::getString(directionText);
  diag::log_line(direction, diag::k_log_event);
  kit::kit_set_control_text(window, kDirectionLine, padded(direction));
  kit::kit_set_control_text(window, kToWord, padded(core::getString(kToText)));
  kit::kit_set_control_text(window, kFirstStatusLine, padded(core::getString(kInitializing)));
  kit::kit_set_control_text(window, kDoneButton, core::getString(kWaitLabel));
}

bool targetShowsNewFiles() {
  const core::Settings& s = core::settings();
  return (s.direction == 1 ? s.showNewFilesRight : s.showNewFilesLeft) != 0;
}

// Done after the run: refresh the target pane when asked to, then close.
int finish() {
  if (targetShowsNewFiles()) {
    if (kit::WindowId selectFiles = kit::kit_find_dialog(core::k_select_files_dialog))
      kit::kit_dialog_event(selectFiles, kEventShowNewFiles);
  }
  state().window = 0;
  link::link_status().general_Status = 0;
  return 0;
}

}  // namespace

void setStatusPoll(StatusPoll poll) { state().poll = poll; }
void setProgressWatcher(ProgressWatcher watcher) { state().watcher = watcher; }

bool openConversionStatus() {
  ConversionStatusState& st = state();
  if (st.window != 0 && kit::kit_window_open(st.window)) {
    kit::kit_bring_to_front(st.window);
    return false;
  }
  if (!kit::kit_open_dialog(kit::k_kind_modeless, core::k_conversion_status_dialog, conversionStatusEvent)) {
    screens::dialog_failed(core::k_conversion_status_dialog);
    return false;
  }
  return true;
}

void closeConversionStatus() {
  ConversionStatusState& st = state();
  if (st.window == 0) return;
  const kit::WindowId window = st.window;
  st.closingByProgram = true;
  kit::kit_close_window(window);
  st.closingByProgram = false;
  st.window = 0;
}

void markConversionDone() {
  state().done = true;
  kit::kit_beep();
  link::link_status().general_Status = 0;
  update(kDoneButton, core::getString(kDoneLabel));
}

void statusLine(int line, std::string_view text) {
  const int offset = line >= 1 && line <= 3 ? line - 1 : 3;
  update(kFirstStatusLine + offset, padded(std::string(text)));
  diag::trace_status(text);
}

void statusLineText(int line, int n) {
  const std::string text = n == 0 ? std::string() : core::getString(kTextBase + n);
  if (n == 7 || (n >= 27 && n <= 30)) diag::log_line(text, diag::k_log_event);
  statusLine(line, text);
}

void showFrom(std::string_view fileName, std::string_view formatName) {
  const std::string text = cformat(core::getString(kFileAndFormat), {fileName, formatName});
  diag::trace_status(text);
  diag::log_line(cformat(core::getString(kFromLog), {text}), diag::k_log_detail);
  update(kFromLine, padded(text));
}

void showTo(std::string_view fileName, std::string_view formatName) {
  const std::string text = cformat(core::getString(kFileAndFormat), {fileName, formatName});
  diag::trace_status(text);
  diag::log_line(cformat(core::getString(kToLog), {text}), diag::k_log_detail);
  update(kToLine, padded(text));
}

void showFileCount(int i, int n) {
  ConversionStatusState& st = state();
  st.fileCountText = n < 2 ? std::string() : cformat(core::getString(kFileCountFormat), {i, n});
  update(kFileCount, st.fileCountText);
}

const std::string& fileCountText() { return state().fileCountText; }

void startFileProgress(std::int64_t total) {
  link::meter_start(state().meter, total, platform::clock().now_ms());
  advanceProgress(0);
}

void endFileProgress() {
  link::meter_finish(state().meter, platform::clock().now_ms());
  showProgress();
}

bool reportReceived(std::int32_t blocks, std::int32_t characters) {
  statusLine(2, cformat(core::getString(kReceivedBlock), {blocks, characters}));
  advanceProgress(characters);
  return pollGoesOn(kPollReceived);
}

bool reportSent(std::int32_t blocks, std::int32_t characters) {
  statusLine(2, cformat(core::getString(kSentBlock), {blocks, characters}));
  advanceProgress(characters);
  return pollGoesOn(kPollSent);
}

bool reportTranslation(std::string_view remoteText) {
  statusLine(2, cformat(core::getString(kTranslationProgress), {remoteText}));
  return pollGoesOn(kPollTranslation);
}

int conversionStatusEvent(int event, kit::EventRecord& record) {
  ConversionStatusState& st = state();
  if (isUpdateEvent(event)) {
    kit::kit_set_control_text(record.window, event - kUpdateEvent, st.lineText);
    return 1;
  }
  switch (event) {
    case kit::k_event_init:
      init(record.window);
      return 1;
    case kit::k_event_cancel:
    case kStopButton:
      if (st.done) return finish();
      raiseStop(kStopRequested);
      return 1;
    case kDoneButton:
      if (st.done) return finish();
      kit::kit_beep();
      return 1;
    case kCloseRequest:
      st.window = 0;
      link::link_status().general_Status = 0;
      return 0;
    case kit::k_event_close:
      // The engine closing the screen at the end of a run is no stop request
      // for the next remote request.
      if (st.closingByProgram) link::link_status().general_Status = 0;
      else raiseStop(kWindowClosed);
      st.window = 0;
      return 0;
    case kit::k_event_char:
      kit::kit_beep();
      return 1;
    case kit::k_event_activate:
      return 1;
    default:
      screens::unexpected_event(core::k_conversion_status_dialog, event, record);
      return 1;
  }
}

void conversionStatusReset() { state() = ConversionStatusState{}; }

}  // namespace cfy::xfer
