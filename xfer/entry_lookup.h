#pragma once

#include <string_view>

#include "fs/fsutil.h"

namespace cfy::xfer {

// The first entry of the list with exactly this name: the panes and the
// engine find the entry a row was made from byte for byte, so that two
// Macintosh names differing only in letter case stay apart.
[[nodiscard]] inline fs::FileEntry* find_exact_name(const fs::EntryList& list, std::string_view name) {
    return list.find_if([name](const fs::FileEntry& e) { return e.name == name; });
}

}  // namespace cfy::xfer
