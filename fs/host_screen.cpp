/*
 * Keeps the one HostScreen all callers share, built with empty members on first use.
 */
#include "fs/host_screen.h"

namespace cfy::fs {

HostScreen& host_screen() {
    static HostScreen s;
    return s;
}

}  // namespace cfy::fs
