// The names of a list's entries in their order: what most checks of a listing compare.
#pragma once

#include <string>
#include <vector>

#include "fs/fsutil.h"

namespace cfy::test {

inline std::vector<std::string> names(const fs::EntryList& list) {
    std::vector<std::string> out;
    for (const fs::FileEntry& e : list) out.push_back(e.name);
    return out;
}

}  // namespace cfy::test
