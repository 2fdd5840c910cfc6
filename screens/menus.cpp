#include "screens/menus.h"

#include "core/resource_ids.h"
#include "core/settings.h"
#include "core/shell_hooks.h"
#include "core/texts.h"
#include "link/progress.h"
#include "platform/kit/kit.h"

namespace cfy::screens {

void menu_state(int screen) {
    const bool answer = core::settings().mode == core::k_mode_answer;
    switch (screen) {
    case 272: case 273: case 274:
        for (int menu : {256, 512, 769, 1024}) kit::kit_menu_enable(menu, false);
        return;
    case core::k_select_files_dialog:
        for (int menu : {256, 512, 1024, 519, 520, 1032, 1033}) kit::kit_menu_enable(menu, true);
        kit::kit_menu_enable(769, !answer);
        return;
    default:
        for (int menu : {256, 512, 1024}) kit::kit_menu_enable(menu, true);
        kit::kit_menu_enable(769, !answer);
        for (int menu : {519, 520, 1032, 1033}) kit::kit_menu_enable(menu, false);
        return;
    }
}

int confirm_quit() {
    auto& link = link::link_status();
    const auto& hooks = core::shell_hooks();
    const bool remote_failed = hooks.remote_link_failed && hooks.remote_link_failed();
    if (link.link_State != link::k_offline && !remote_failed) {
        // Only Yes quits: a box dismissed with Esc stays on-line, as No does.
        if (kit::kit_ask_box(core::getString(557), core::getString(558), "", core::getString(556)) != 1) return 0;
        link.link_State = link::k_quitting;
        const auto& end = core::settings().mode == core::k_mode_answer ? hooks.end_answer_connection
                                                                       : hooks.end_control_connection;
        if (end) end();
    }
    link.link_State = link::k_offline;
    return 1;
}

}  // namespace cfy::screens
