/*
 * Sets the menus to suit the current screen and mode, and settles whether the program may quit.
 * menu_state reads the mode each time it is called, so it has to be called again after a mode
 * change. confirm_quit moves the shared link state through quitting to off-line around the hook
 * that ends the connection.
 */
#include "screens/menus.h"

#include "core/resource_ids.h"
#include "core/settings.h"
#include "core/shell_hooks.h"
#include "core/texts.h"
#include "link/progress.h"
#include "platform/kit/kit.h"

namespace cfy::screens {

void menu_state(int screen) {
    using namespace core;
    const bool answer = settings().mode == k_mode_answer;
    // Commands that are enabled only while Select Files is the screen.
    const int panes[] = {k_select_all_command, k_deselect_all_command, k_remote_mac_files_command,
                         k_local_pc_files_command};
    switch (screen) {
    case k_answer_status_dialog:
    case k_conversion_status_dialog:
    case k_please_wait_dialog:
        // During these dialogs the main menus are off; the pane commands keep their last state.
        for (int menu : {k_file_menu, k_edit_menu, k_set_translators_command, k_options_menu})
            kit::kit_menu_enable(menu, false);
        return;
    case k_select_files_dialog:
        for (int menu : {k_file_menu, k_edit_menu, k_options_menu}) kit::kit_menu_enable(menu, true);
        for (int command : panes) kit::kit_menu_enable(command, true);
        // Set Translators stays disabled in Answer mode on the other screens too.
        kit::kit_menu_enable(k_set_translators_command, !answer);
        return;
    default:
        for (int menu : {k_file_menu, k_edit_menu, k_options_menu}) kit::kit_menu_enable(menu, true);
        kit::kit_menu_enable(k_set_translators_command, !answer);
        for (int command : panes) kit::kit_menu_enable(command, false);
        return;
    }
}

int confirm_quit() {
    auto& link = link::link_status();
    const auto& hooks = core::shell_hooks();
    // The hook is optional; when it is missing the remote link counts as working. A failed remote
    // link skips both the question and the end hook.
    const bool remote_failed = hooks.remote_link_failed && hooks.remote_link_failed();
    if (link.link_State != link::k_offline && !remote_failed) {
        // Only Yes quits: a box dismissed with Esc stays on-line, as No does.
        if (kit::kit_ask_box(core::getString(557), core::getString(558), "", core::getString(556)) != 1) return 0;
        // Set before the hook runs, so code called from it can see that the program is quitting.
        link.link_State = link::k_quitting;
        const auto& end =
            core::settings().mode == core::k_mode_answer ? hooks.end_answer_connection : hooks.end_control_connection;
        if (end) end();
    }
    // Reached on Yes, when already off-line and after a remote failure; a refusal has returned
    // earlier and leaves the state unchanged.
    link.link_State = link::k_offline;
    return 1;
}

}  // namespace cfy::screens
