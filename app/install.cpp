#include "app/install.h"

#include "app/shell_hooks.h"
#include "diag/trace_options.h"
#include "link/progress.h"
#include "link/terminal.h"
#include "platform/kit/kit.h"
#include "screens/control_screen.h"
#include "xfer/conversion_status.h"
#include "screens/display_options.h"
#include "screens/fast_open.h"
#include "screens/file_control_options.h"
#include "screens/set_communications.h"
#include "xfer/set_translators.h"

namespace cfy::app {

void install_program() {
    ShellHooks& h = shell_hooks();
    h = ShellHooks{};
    h.open_set_translators = [] { xfer::openSetTranslators(); };
    h.open_display_options = [] { screens::display_options_open(); };
    h.open_file_control = [] { screens::file_control_open(); };
    h.open_fast_open = [] { screens::fast_open_open(); };
    h.open_trace_options = [] { diag::trace_options_open(); };
    h.open_set_communications = [] { screens::set_communications_open(); };
    xfer::setStatusPoll(link::poll_Status);
    // The dialling terminal takes the main window; the Control screen steps aside meanwhile.
    link::terminal_state().control_screen = [](bool shown) {
        kit::kit_show_window(screens::control_screen_state().control_Window, shown);
    };
}

}  // namespace cfy::app
