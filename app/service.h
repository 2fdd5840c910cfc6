// Answer mode without a terminal (`cfywin --answer`): the headless kit, the settings of
// CFYWIN.DEF in the current folder, each log line also on standard error, and no one at
// the PC, so a port that will not open is tried again rather than given up. SIGTERM or
// SIGINT ends the call in progress cleanly and the service.
#pragma once

namespace cfy::app {

// Serves calls until a termination signal: 0 then; 1 with the reason on standard error
// when it cannot start or stops by itself.
// run_baud: the line speed of this run in place of the settings', or 0.
[[nodiscard]] int run_answer_service(int run_baud);

}  // namespace cfy::app
