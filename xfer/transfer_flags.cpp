#include "xfer/transfer_flags.h"

#include "screens/settings.h"

namespace cfy::xfer {

TransferFlags& transferFlags() {
  static TransferFlags flags;
  return flags;
}

void transferFlagsReset() { transferFlags() = TransferFlags{}; }

bool targetIsPc() { return screens::settings().direction == 0 || transferFlags().pcToPcMode; }

}  // namespace cfy::xfer
