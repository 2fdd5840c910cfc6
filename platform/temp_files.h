// The program's own temporary files: hidden, named ".cfy-PID-N.tmp", each written under a
// lock (flock) that its writer holds for as long as it is open. A program killed while
// writing (kill -9) leaves its file behind, unlocked; a program that starts later removes
// such stale files and leaves alone those that a running program still holds.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace cfy::platform {

// At most this many folders of a drive are searched at start-up, breadth first, so that
// a drive on a large tree costs a moment only; a folder beyond them is cleaned when the
// program next creates a file in it.
inline constexpr int k_stale_scan_folders = 1000;

struct TempFile {
    int fd = -1;
    std::string name;  // in its folder
};
// Creates a new temporary file in the opened folder `dir` with `mode`, locked: 0, or an
// errno value.
[[nodiscard]] int temp_create(int dir, mode_t mode, TempFile& out);
// Writes `bytes` as the host file `path` through a temporary file in its folder, renamed
// over the old file only once every byte is written and flushed: 0, or the errno value of
// the failure, and then the old file is as it was. A new file gets `mode` (less the umask). A link of that name is
// refused (ELOOP) and left as it is.
[[nodiscard]] int replace_file(const std::string& path, std::span<const std::uint8_t> bytes, mode_t mode);
// Whether a name is of the temporary pattern.
[[nodiscard]] bool is_temp_name(std::string_view name);
// Removes the stale temporary files of the opened folder `dir` (not of the folders below it).
void temp_remove_stale(int dir);
void temp_remove_stale(const std::string& dir_path);
// Removes those of the folder tree at host path `root`, at most k_stale_scan_folders
// folders; links and hidden folders are not followed.
void temp_remove_stale_below(const std::string& root);

}  // namespace cfy::platform
