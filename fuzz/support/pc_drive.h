// The PC's side for targets that move files: a fresh drive C in the scratch folder with a
// few documents, and the checks that nothing is lost or written where it must not be.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "fs/fsutil.h"

namespace cfy::fuzz {

using Files = std::map<std::string, std::string>;  // path below the drive -> contents

// Makes the drive afresh (REPORT.TXT, NOTES.TXT, LETTERS/DEAR.TXT) and maps it as C:.
[[nodiscard]] std::filesystem::path make_pc_drive();
[[nodiscard]] Files files_below(const std::filesystem::path& root);
// Nothing in the scratch folder besides the drive, the log and the trace files.
[[nodiscard]] bool only_drive_log_and_trace(const std::filesystem::path& drive);

// The request's tails are on their lists.
void check_lists(const fs::FsRequest& request, const std::string& which);
// Every file a PC request's catalogue lists is on the disk.
void check_pc_catalogue(const fs::FsRequest& request, const std::filesystem::path& drive);

}  // namespace cfy::fuzz
