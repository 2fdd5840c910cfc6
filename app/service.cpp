#include "app/service.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/app.h"
#include "app/install.h"
#include "core/settings.h"
#include "diag/errors.h"
#include "diag/log.h"
#include "fs/hostfs.h"
#include "link/comport.h"
#include "platform/kit/headless.h"
#include "platform/safe_text.h"
#include "platform/signals.h"
#include "screens/answer_status.h"
#include "xfer/connection.h"

namespace cfy::app {

namespace {

void say(const std::string& text) { std::fprintf(stderr, "cfywin: %s\n", platform::safe_text(text).c_str()); }

}  // namespace

int run_answer_service(int run_baud) {
    kit::HeadlessBackend kit;
    kit.on_box = [](int, const std::string& text) { say(text); };
    diag::log_state().to_stderr = true;
    install_program();
    platform::signals_install();
    bool signalled = false;
    // The host ends the call (an open receive abandoned, the modem hung up) and returns.
    kit::kit_on_signal([&signalled](int) {
        signalled = true;
        fs::host_end_connection();
    });
    // Unattended, defaults of the build are no settings: the file must be there.
    if (!std::filesystem::exists(core::k_settings_file)) {
        say(std::string("no settings file ") + core::k_settings_file + " in " +
            std::filesystem::current_path().string());
        return 1;
    }
    (void)app_startup();
    if (!app_state().app_Ready) return 1;  // the settings file's message went to standard error
    core::settings().mode = core::k_mode_answer;
    link::comport_state().run_baud = run_baud;  // for this run only, above what the screens offer
    fs::host_state().unattended = true;
    // Straight into the host: no turn of the kit comes between this check and the host's
    // first wait, which sees any later signal.
    (void)screens::openAnswerStatus();
    if (!signalled) fs::hostServe(xfer::left_request(), screens::answerIdle);
    screens::closeAnswerStatus();
    const std::string reason = diag::error_state().error_Text;
    appl_cleanup();
    if (signalled) return 0;
    say("Answer mode ended: " + reason);
    return 1;
}

}  // namespace cfy::app
