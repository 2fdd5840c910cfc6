#include "link/progress.h"

namespace cfy::link {

LinkStatus& link_status() {
    static LinkStatus s;
    return s;
}

void progress_reset() { link_status() = LinkStatus{}; }

}  // namespace cfy::link
