// What the spine asks of the subsystems above it (the connection, the host side, the
// screens opened from the menu). They install their functions at program start; tests
// install their own. An empty hook does nothing.
#pragma once

#include <functional>

namespace cfy::core {

struct ShellHooks {
    std::function<bool()> remote_link_failed;      // the remote file system latched a fatal error
    std::function<void()> end_control_connection;  // as when Select Files closes
    std::function<void()> end_answer_connection;   // the host side's connection
    std::function<bool()> right_pane_local;        // the PC-to-PC view is showing
    std::function<void()> open_set_translators;
    std::function<void()> open_display_options;
    std::function<void()> open_file_control;
    std::function<void()> open_fast_open;
    std::function<void()> open_trace_options;
    std::function<void()> open_set_communications;
    std::function<void()> connect_control;  // Connect in Control mode
    std::function<void()> connect_answer;   // Connect in Answer mode
};

[[nodiscard]] ShellHooks& shell_hooks();

}  // namespace cfy::core
