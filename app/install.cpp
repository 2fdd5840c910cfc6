#include "app/install.h"

#include "app/shell_hooks.h"
#include "xfer/set_translators.h"

namespace cfy::app {

void install_program() {
    ShellHooks& h = shell_hooks();
    h = ShellHooks{};
    h.open_set_translators = [] { xfer::openSetTranslators(); };
}

}  // namespace cfy::app
