#include "app/install.h"

#include "app/shell_hooks.h"

namespace cfy::app {

void install_program() {
    ShellHooks& h = shell_hooks();
    h = ShellHooks{};
}

}  // namespace cfy::app
