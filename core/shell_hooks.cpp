/*
 * Keeps one hook table, built on first use, so start-up order cannot matter.
 */
#include "core/shell_hooks.h"

namespace cfy::core {

ShellHooks& shell_hooks() {
    static ShellHooks h;
    return h;
}

}  // namespace cfy::core
