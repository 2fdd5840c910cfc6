// The program's spine: start-up, the main window's events, menu commands and the
// clean-up at exit.
#pragma once

#include <string>

#include "platform/kit/kit.h"

namespace cfy::app {

struct AppState {
    bool app_Ready = false;
    std::string options_Text;  // NVOPTIONS, at most 33 characters
};
[[nodiscard]] AppState& app_state();
void app_reset();  // tests

// NVTRACE and NVOPTIONS: the trace, opened when asked for, and its options text.
void trace_from_environment();
int app_startup();
void task_event(kit::WindowId window, const kit::EventRecord& event);
int menu_command(int command);
void update_window(kit::WindowId window);
// SIGTERM, SIGINT or SIGHUP (the terminal closed): ends the program as Exit does, without
// the question.
void signal_quit(int signal);
void appl_cleanup();

// The hooks kit_main runs the program with.
[[nodiscard]] kit::AppHooks app_hooks();

// Screens that come to the front through the menu register how they open; a command with
// no handler is ignored.
using CommandHandler = void (*)();
struct CommandEntry {
    int command;
    CommandHandler handler;
};

}  // namespace cfy::app
