#pragma once

// The Conversion Status screen of a Convert + Transfer run: direction, the
// file being handled with its formats, four status lines and the file count.
// Its Stop button raises the stop request that the next progress report
// hands back to the remote file system; Done closes it once the run ended.
//
// The screen's controls change only inside its own callback: every update
// leaves its text in the shared line text and delivers the event
// 1000 + control. Updates while the screen is closed change nothing shown.

#include <cstdint>
#include <string>
#include <string_view>

#include "link/transfer_meter.h"
#include "platform/kit/kit.h"

namespace cfy::xfer {

// The link layer's poll: lets window events run, returns the stop request
// (0 none, 1 Stop, 2 window closed) and clears it.
using StatusPoll = int (*)(int caller);
// Installed once at start-up; without one the progress reports never stop.
void set_status_poll(StatusPoll poll);

// Shown the bar's figures besides the screen (the command line's progress
// line), whenever the screen shows them. None by default.
using ProgressWatcher = void (*)(const link::TransferMeter& meter);
void set_progress_watcher(ProgressWatcher watcher);

// Opens the screen modeless; false when it was open already (brought to the
// front) or cannot be shown (reported).
bool openConversionStatus();
// Closes an open screen. A close by the program leaves no stop request.
// The run's line of the log, written once its files are named and the first one starts,
// so that a run cancelled at a name prompt leaves none.
void logConversionStart();
void closeConversionStatus();
// The run has ended: Done closes the screen, Stop acts as Done.
void markConversionDone();

// Status line 1 to 4 (any other number means 4), centred.
void statusLine(int line, std::string_view text);
// Status line with resource text 1400 + n, or empty for n 0; a few of them
// (the result and the phase texts) also go to the log.
void statusLineText(int line, int n);
void showFrom(std::string_view file_name, std::string_view formatName);
void showTo(std::string_view file_name, std::string_view formatName);
// "File i of n", or nothing for a run of one file.
void showFileCount(int i, int n);
// The last file-count text, also shown by the Skip/Done question.
[[nodiscard]] const std::string& file_count_text();

// The bar under the status lines: a file of `total` bytes (0: not known) starts
// moving now; the progress reports below move it on; the end shows its last figures.
void start_file_progress(std::int64_t total);
void end_file_progress();
// A new file: no bar until it starts moving.
void clear_file_progress();
// The file stopped short (a stop or a failure): the bar stays where it is, marked stopped.
void stop_file_progress();

// Progress reports of the remote file system; false when the user asked to
// stop, which the caller turns into a cancelled request.
[[nodiscard]] bool reportReceived(std::int32_t blocks, std::int32_t characters);
[[nodiscard]] bool reportSent(std::int32_t blocks, std::int32_t characters);
[[nodiscard]] bool reportTranslation(std::string_view remote_text);

// The dialog's callback.
int conversion_status_event(int event, kit::EventRecord& record);

void conversion_status_reset();  // tests

}  // namespace cfy::xfer
