// What the commands of the command line share: their descriptors, their arguments, and
// the session they run in (settings, the connection, the two sides' folders, one file's
// transfer with its progress line, the output, the first failure, SIGINT).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "fs/fsutil.h"
#include "xfer/format_id.h"

namespace cfy::app::cli {

inline constexpr int k_exit_ok = 0;
inline constexpr int k_exit_usage = 2;
using core::k_cancelled;
using core::k_invalid_file;
using core::k_invalid_folder;

// Options besides those of the connection (--port, --speed, --password-file) and --quiet.
enum CliOption : unsigned {
    k_option_recursive = 1,  // -r
    k_option_formats = 2,    // --from, --to
    k_option_force = 4,
    k_option_overwrite = 8,
};

struct CliArgs {
    bool recursive = false;
    bool quiet = false;
    bool force = false;
    bool overwrite = false;
    bool help = false;
    std::string from;
    std::string to;
    std::string port;
    std::string speed;
    std::string password_file;
    std::vector<std::string> operands;
};

struct CliCommand {
    std::string_view name;
    std::string_view usage;    // the arguments after the name
    std::string_view summary;  // one line for `cfywin --help`
    std::string_view options;  // the option lines of `cfywin NAME --help`
    unsigned accepts = 0;      // CliOption bits
    std::size_t min_operands = 0;
    std::size_t max_operands = 0;  // 0: no limit
    int (*handler)(const CliCommand& command, const CliArgs& args) = nullptr;
};

extern const CliCommand k_ls_command;
extern const CliCommand k_get_command;
extern const CliCommand k_put_command;
extern const CliCommand k_mount_command;

// The message and the command's usage on standard error; returns 2.
int usage_error(const CliCommand& command, std::string_view message);

// ---- formats

// A transfer's formats from --from and --to: Binary both when neither is given, the
// same format on both sides when one is. The PC side is the left one of the offered
// pairs; from_mac tells which side the source is. A name that is no format, or a pair
// that is not offered, is a usage error (nothing then).
struct Formats {
    xfer::FormatId source = 0;
    xfer::FormatId target = 0;
};
[[nodiscard]] std::optional<Formats> resolve_formats(const CliCommand& command, const CliArgs& args, bool from_mac);

// ---- the session

// Settings from CFYWIN.DEF and the overrides of the arguments, the kit without a screen,
// SIGINT, the log. 0, or the exit status of a failure (2 for bad settings or options).
[[nodiscard]] int session_begin(const CliCommand& command, const CliArgs& args);
// Brings both sides up with the PC side on `pc_folder`; false when it failed (noted).
[[nodiscard]] bool session_connect(const std::filesystem::path& pc_folder);
// Takes the connection down (if it is up) and closes the log; returns the exit status.
int session_end();

// The first failure decides the exit status; later ones are only told.
void note_failure(int code);
[[nodiscard]] int first_failure();
// Whether the user pressed Ctrl+C (SIGINT) since the session began.
[[nodiscard]] bool interrupted();
// Forgets a stop that a command takes as its normal end rather than as a failure.
void forget_interrupt();
// Whether more requests can go to the remote: not stopped, and the link still up.
[[nodiscard]] bool can_go_on();

// A line on standard output, unless --quiet; and an error on standard error (always),
// also in the log.
void say(const std::string& text);
void complain(const std::string& text);

// ---- the remote's folders

// "Volume:Folder:Name" cut at its colons; nothing when a part is empty.
[[nodiscard]] std::optional<std::vector<std::string>> split_mac_path(std::string_view path);
// The remote's volumes by name, the first one first.
[[nodiscard]] std::vector<fs::FileEntry> remote_volumes();
// Makes the volume and its folders current on the remote: 0, or the error (noted).
[[nodiscard]] int open_remote_folder(const std::vector<std::string>& parts);
// Makes a folder of the remote's current catalogue current (after the parent); 0 or
// the error (noted).
[[nodiscard]] int enter_remote_folder(std::int32_t id);
// The entries of a request's catalogue, copied (the lists change with every request).
[[nodiscard]] std::vector<fs::FileEntry> catalogue_of(const fs::FsRequest& request);

// ---- the PC's folders

// Makes a host folder the PC side's current folder: 0, or the error (noted).
[[nodiscard]] int open_local_folder(const std::filesystem::path& folder);
// Makes a folder below the PC side's drive (the folder given to session_connect) current,
// reached name by name from the drive's folder as the drive reaches every name: 0, or the
// error (noted).
[[nodiscard]] int open_pc_folder(const std::vector<std::string>& below);
// The DOS path of a name in a folder below the PC side's drive.
[[nodiscard]] std::string pc_dos_path(const std::vector<std::string>& below, const std::string& name);

// ---- names

// Whether a name is taken in a catalogue or by an earlier file of the same folder.
[[nodiscard]] bool name_taken(const fs::FsRequest& target, const std::vector<std::string>& earlier,
                              std::string_view name);
// The name a new file or folder gets beside what is there: the proposal when free (or
// when replacing is allowed), else the program's renaming, said on the output. Nothing
// when no free name was found (noted).
[[nodiscard]] std::optional<std::string> free_name(const fs::FsRequest& target, std::vector<std::string>& earlier,
                                                   const std::string& proposed, bool pc_target, bool overwrite,
                                                   const std::string& label);

// The header of a MacBinary file of this machine: the Macintosh name and the forks'
// lengths; nothing when the file holds no valid MacBinary header.
struct MacBinaryHeader {
    std::string name;
    std::uint32_t data_length = 0;
    std::uint32_t resource_length = 0;
    [[nodiscard]] std::uint64_t file_bytes() const;  // both forks padded, with the header
};
[[nodiscard]] std::optional<MacBinaryHeader> read_mac_binary_header(const std::filesystem::path& file);

// ---- one file

// Moves one file by the transfer engine's request, with the progress line, the output
// line (source, target, bytes, seconds) and the log; 0 or the error (noted).
struct FileMove {
    xfer::FormatId srcFormat = 0;
    xfer::FormatId dstFormat = 0;
    fs::FileEntry* source = nullptr;
    bool from_mac = false;
    std::string outName;
    std::string source_label;
    std::string target_label;
};
int move_file(const FileMove& move);

}  // namespace cfy::app::cli
