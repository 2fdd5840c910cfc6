// Answer mode and its Answer Status screen (dialog 272): three centred lines telling what
// the host side does (connection state, the remote's action or current folder, the file
// being moved or the last error), and a Cancel button. Every line that matters also goes
// to the log.
#pragma once

#include <string>
#include <string_view>

#include "fs/fsutil.h"
#include "link/transfer_meter.h"
#include "platform/kit/kit.h"

namespace cfy::screens {

struct AnswerStatusState {
    kit::WindowId window = 0;   // the open screen, 0 when closed or closed by the user
    std::string line_text;      // handed from answerStatusLine to the screen's handler
    link::TransferMeter meter;  // the file being moved
};
[[nodiscard]] AnswerStatusState& answer_status_state();
void answer_status_reset();  // tests

// The Control screen's Connect in Answer mode: opens the screen, disables the Control
// screen, serves until Answer mode ends, enables it again. Only brings the screen to the
// front when it is already open.
void answer_connect(fs::FsRequest& request);

// 1 when the screen was opened now (also when the kit refused it: Answer mode then runs
// without it), 0 when it was open already and has been brought to the front.
int openAnswerStatus();
// Closes the screen if it is open, and gives the menus back to the Control screen.
void closeAnswerStatus();
// Serves the remote from `request` until Answer mode ends, then closes the screen.
void runAnswerMode(fs::FsRequest& request);
// The host's idle check: 121 when the user asked to stop, else 0.
[[nodiscard]] int answerIdle();
int answer_status_event(int event, kit::EventRecord& record);

// Shows `text` centred on line 1, 2 or 3 (any other number: 3), and traces it.
void answerStatusLine(int line, std::string_view text);
// Shows text 1200 + n (n = 0: an empty line); the log gets every non-empty text but
// "Not Connected".
void answerStatusText(int line, int n);
// Shows and logs the current folder of `request` on line 2, at most 60 characters.
void showHostDirectory(const fs::FsRequest& request);
// The folder line as showHostDirectory shows it.
[[nodiscard]] std::string host_directory_text(const fs::FsRequest& request);
// "Sending File-> NAME" and "Receiving File-> NAME" on line 3, logged.
void answer_sending_file(std::string_view name);
void answer_receiving_file(std::string_view name);
// The bar and the figures under the lines: a file of `total` bytes (0: not known) starts
// moving now; `done` bytes of it have moved; it is in, and its last figures stay shown.
void answer_start_progress(std::int64_t total);
void answer_progress(std::int64_t done);
void answer_end_progress();

// Makes this screen the host side's (fs::host_screen): the program, and every test or
// fuzz target that runs the host, installs it.
void install_host_screen();

}  // namespace cfy::screens
