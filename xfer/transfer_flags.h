#pragma once

// Flags shared by the screens and the engine of the transfer subsystem: which
// view the right pane shows and whether the translator choice is settled. What
// the remote reported about itself is the remote file system's own.

#include <cstdint>

namespace cfy::xfer {

// Stored by the Select Files screen before it opens Set Translators; the
// screen's next computation always replaces it.
inline constexpr std::int16_t k_translators_unchecked = 99;

struct TransferFlags {
    // The right pane shows the PC's disks instead of the remote; the remote
    // then only translates.
    bool pcToPcMode = false;
    // 1 while Set Translators shows a choice that differs from Settings or
    // Settings lack a format on either side, 0 otherwise (or
    // k_translators_unchecked until the screen has looked).
    std::int16_t translatorsIncomplete = 0;
};

[[nodiscard]] TransferFlags& transfer_flags();
void transfer_flags_reset();  // tests

// Whether new files of a run are created on the PC: the direction is
// "PC <<=== Mac", or both panes show the PC. Decides naming rules.
[[nodiscard]] bool target_is_pc();

}  // namespace cfy::xfer
