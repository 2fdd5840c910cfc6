// `cfywin put [--from FORMAT] [--to FORMAT] PCFILE... MACFOLDER`: files of this machine
// into a folder of the Macintosh.
#include <string>
#include <system_error>

#include "app/cli_command.h"
#include "core/errors.h"
#include "platform/safe_text.h"
#include "xfer/connection.h"
#include "xfer/entry_lookup.h"
#include "xfer/format_catalogue.h"
#include "xfer/transfer_engine.h"

namespace cfy::app::cli {

namespace {

namespace fsys = std::filesystem;

using core::k_open_failed;

// The name the file has on the Macintosh side of the naming rules: a MacBinary file
// carries its Macintosh name in its header.
std::string source_name(const fsys::path& file, xfer::FormatId srcFormat) {
    // When the header cannot be read or fails its checks, the name on the disk serves instead.
    if (xfer::formatPcKind(srcFormat) == xfer::PcKind::MacBinary)
        if (const auto header = read_mac_binary_header(file)) return header->name;
    return file.filename().string();
}

// Sends one file. A failure is reported and noted here and nothing is returned, so the caller's
// loop goes on to the next file.
void put_file(const Formats& formats, const CliArgs& args, const fsys::path& file, const std::string& mac_folder,
              std::vector<std::string>& earlier) {
    const std::string label = file.string();
    std::error_code error;
    // A folder, a missing file and a path that cannot be examined all end here.
    if (!fsys::is_regular_file(file, error)) {
        complain(label + ": no such file");
        note_failure(k_open_failed);
        return;
    }
    // Each file may come from another folder, so the PC side is opened anew for each. "docs/a.txt"
    // opens docs; plain "a.txt" has an empty parent and opens ".".
    if (open_local_folder(file.parent_path().empty() ? fsys::path(".") : file.parent_path()) != 0) return;
    // The entry belongs to the left catalogue and holds only until the next open_local_folder
    // clears it, so the move has to happen within this call.
    fs::FileEntry* entry = xfer::find_exact_name(xfer::left_request().catalogue, file.filename().string());
    if (entry == nullptr) {
        complain(label + ": not a file the PC side may read (a hidden or system file)");
        note_failure(k_invalid_file);
        return;
    }
    const std::string proposed =
        xfer::propose_mac_name(source_name(file, formats.source), formats.source, formats.target);
    // A MacBinary header is text from outside: a name it gives is kept on the Macintosh's disk.
    if (!platform::text_is_plain(proposed)) {
        complain(label + ": the Macintosh name " + proposed +
                 " holds control or invisible characters, or bytes that are not UTF-8: not sent");
        note_failure(k_invalid_file);
        return;
    }
    // With a/x and b/x in one run the second x gets another name even under --overwrite, since
    // earlier already holds the first.
    const auto name = free_name(xfer::right_request(), earlier, proposed, false, args.overwrite, label);
    if (!name) return;
    (void)move_file({formats.source, formats.target, entry, false, *name, label, mac_folder + ":" + *name});
}

int run_put(const CliCommand& command, const CliArgs& args) {
    const std::string& mac_folder = args.operands.back();
    const auto parts = split_mac_path(mac_folder);
    if (!parts) return usage_error(command, "not a Macintosh path: " + mac_folder);
    // Path and formats are settled before session_begin, so a usage error leaves nothing to take
    // down.
    const auto formats = resolve_formats(command, args, false);
    if (!formats) return k_exit_usage;
    if (const int status = session_begin(command, args)) return status;
    const fsys::path first = args.operands.front();
    // The first file's folder only gives the link a PC folder to start with; put_file opens the
    // right one for each file.
    if (session_connect(first.parent_path().empty() ? fsys::path(".") : first.parent_path()) &&
        open_remote_folder(*parts) == 0) {
        std::vector<std::string> earlier;
        // The last operand is the Macintosh folder and is left out: of a, b and Disk:Docs only a
        // and b are sent. A refused file does not end the loop, but a signal or a lost line does.
        for (std::size_t i = 0; i + 1 < args.operands.size() && can_go_on(); ++i)
            put_file(*formats, args, args.operands[i], mac_folder, earlier);
    }
    return session_end();
}

}  // namespace

const CliCommand k_put_command{
    "put",
    "[--from FORMAT] [--to FORMAT] PCFILE... MACFOLDER",
    "sends files of this machine into a folder of the Macintosh",
    "  PCFILE               a file of this machine\n"
    "  MACFOLDER            Volume:Folder on the Macintosh; a volume name alone is its root\n"
    "  --from FORMAT        the format on the PC (a display or short name, any case)\n"
    "  --to FORMAT          the format on the Macintosh; one of the two alone means both\n"
    "                       (default: Binary, a plain copy; --from MacBinary restores both\n"
    "                       forks, type and creator, under the name the file had)\n"
    "  --overwrite          replace files of the same name (by default a new name is found)\n",
    k_option_formats | k_option_overwrite,
    2,
    0,
    run_put,
};

}  // namespace cfy::app::cli
