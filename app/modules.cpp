#include "app/modules.h"

#include "app/app.h"
#include "core/settings.h"
#include "core/shell_hooks.h"
#include "diag/errors.h"
#include "diag/log.h"
#include "diag/trace.h"
#include "fs/fsutil.h"
#include "fs/hostfs.h"
#include "fs/localfs.h"
#include "fs/remotefs.h"
#include "link/msg.h"
#include "link/progress.h"
#include "platform/dos.h"
#include "screens/answer_status.h"
#include "screens/control_screen.h"
#include "screens/link_screen.h"
#include "screens/modem_connection.h"
#include "screens/terminal.h"
#include "xfer/connection.h"
#include "xfer/conversion_status.h"
#include "xfer/select_files.h"
#include "xfer/set_translators.h"
#include "xfer/transfer_engine.h"
#include "xfer/transfer_flags.h"

namespace cfy::app {

namespace {

struct ModuleReset {
    void (*reset)();
    bool file_system;  // part of what reset_file_systems clears
};

void reset_shell_hooks() { core::shell_hooks() = core::ShellHooks{}; }
void reset_block_stats() { diag::block_stats() = diag::BlockStats{}; }

// In this order: the settings come back before the screens whose resets read them, and a
// file system gives up its open transfer file before the disk layer under it is reset.
// The port and the system-call tables are not module state but the program's way out:
// whoever opens or replaces them puts them back.
// The screens that show the file systems' work are put back as install_program installs
// them: the tests and the fuzz targets run the file systems without it.
constexpr ModuleReset k_modules[] = {
    {diag::trace_reset, false},
    {diag::log_reset, false},
    {reset_block_stats, false},
    {diag::errors_reset, false},
    {app_reset, false},
    {reset_shell_hooks, false},
    {core::settings_defaults, false},
    {screens::control_screen_reset, false},
    {link::progress_reset, false},
    {xfer::transfer_flags_reset, false},
    {xfer::set_translators_reset, false},
    {xfer::conversion_status_reset, true},
    {xfer::install_transfer_screen, false},
    {fs::hostfs_reset, true},
    {screens::answer_status_reset, false},
    {screens::install_host_screen, false},
    {fs::localfs_reset, true},
    {fs::remotefs_reset, true},
    {fs::fsutil_reset, true},
    {platform::dos_reset, true},
    {xfer::select_files_reset, false},
    {xfer::connection_reset, false},
    {link::msg_reset, false},
    {screens::terminal_reset, false},
    {screens::modem_connection_reset, false},
    // What the link shows goes to the screens in every run, as in the program.
    {screens::install_link_screen, false},
};

}  // namespace

void reset_modules() {
    for (const ModuleReset& m : k_modules) m.reset();
}

void reset_file_systems() {
    for (const ModuleReset& m : k_modules)
        if (m.file_system) m.reset();
}

}  // namespace cfy::app
