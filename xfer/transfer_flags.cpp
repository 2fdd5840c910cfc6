/*
 * Keeps one shared set of transfer flags, built on first use, and combines it with the direction
 * setting.
 */
#include "xfer/transfer_flags.h"

#include "core/settings.h"

namespace cfy::xfer {

TransferFlags& transfer_flags() {
    static TransferFlags flags;
    return flags;
}

void transfer_flags_reset() { transfer_flags() = TransferFlags{}; }

bool target_is_pc() {
    return core::settings().direction == core::Direction::right_to_left || transfer_flags().pcToPcMode;
}

}  // namespace cfy::xfer
