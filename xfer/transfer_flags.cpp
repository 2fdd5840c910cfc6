#include "xfer/transfer_flags.h"

#include "core/settings.h"

namespace cfy::xfer {

TransferFlags& transferFlags() {
  static TransferFlags flags;
  return flags;
}

void transferFlagsReset() { transferFlags() = TransferFlags{}; }

bool targetIsPc() { return core::settings().direction == 0 || transferFlags().pcToPcMode; }

}  // namespace cfy::xfer
