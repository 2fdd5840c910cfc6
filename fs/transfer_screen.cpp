/*
 * Holds the one shared set of hooks, all empty until installed.
 */
#include "fs/transfer_screen.h"

namespace cfy::fs {

TransferScreen& transfer_screen() {
    static TransferScreen s;
    return s;
}

}  // namespace cfy::fs
