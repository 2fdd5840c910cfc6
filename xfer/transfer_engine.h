#pragma once

// The Convert + Transfer engine: takes the files selected in the source pane,
// names each one on the target side by the File Control options (asking the
// user where they say so or where a name is taken), then has each converted
// and moved by one request on the right file system, one file at a time. The
// translation itself happens on the remote; the PC names the formats and
// moves the bytes.
//
// Runs with the Conversion Status screen open; at the end it either marks the
// screen done or closes it (nothing to do, naming cancelled, Done chosen).

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fs/fsutil.h"

#include "xfer/format_id.h"
#include "xfer/mac_code.h"
#include "xfer/new_file_codes.h"

namespace cfy::xfer {

// Runs one Convert + Transfer over the selected source rows (pane texts: a
// blank, then the file name). True when the last file handled was converted
// or skipped; false otherwise, also when nothing was transferred.
bool convertAndTransfer(const std::vector<std::string>& source_rows);

// The naming rules, for a source file and the run's formats: the proposal
// before conflicts are looked at. A Macintosh name keeps the source name for a
// plain copy, else gets the target's short name in brackets, at most 31
// characters, no ":". A PC name is a DOS name made of the source name (without
// the source format's bracketed short name), with the target's extension
// unless the copy is plain; empty when no character of the name is usable.
[[nodiscard]] std::string propose_mac_name(std::string_view source_name, FormatId srcFormat, FormatId dstFormat);
[[nodiscard]] std::string propose_pc_name(std::string_view source_name, const MacCode& source_type,
                                          const MacCode& source_creator, FormatId srcFormat, FormatId dstFormat);

// The message of a failed translation: the error text, with the source
// format's name in place of the first "%s" for the errors that the remote
// sends with one (205, 206, 208, 209).
[[nodiscard]] std::string translation_error_text(int error_code, std::string_view error_text, FormatId srcFormat);

// The program's own renaming of a taken name, by the scheme of the target kind:
// on a PC REPORT.DOC becomes REPORT1.DOC (an eight-character base loses its last
// character, two from the tenth try on), on a Macintosh "Name (Fmt)" becomes
// "Name1(Fmt)". The first candidate is_free accepts, or none after 99 tries.
using NameIsFree = std::function<bool(std::string_view name)>;
[[nodiscard]] std::optional<std::string> rename_by_scheme(const std::string& name, bool pc_target,
                                                          const NameIsFree& is_free);

// One file moved by one request on the right file system, the new file named
// outName in the receiving side's current folder: a get when the source is the
// right request, a put when it is the left one, a translation in the PC-to-PC
// view. The result is the request's fsError.
struct FileTransfer {
    FormatId srcFormat = k_no_format;
    FormatId dstFormat = k_no_format;
    fs::FileEntry* source = nullptr;  // in source_fs's catalogue
    fs::FsRequest* source_fs = nullptr;
    fs::FsRequest* target_fs = nullptr;
    std::string outName;
};
int transfer_file(const FileTransfer& transfer);
// A put whose new file gets these type and creator codes in place of its format's.
int transfer_file(const FileTransfer& transfer, const MacFileCodes& codes);

// Gives the remote file system (fs::transfer_screen) the Conversion Status screen that
// shows its transfers and the formats' answer to which transfers are plain copies: the
// program, and every test or fuzz target that moves files through it, installs them.
void install_transfer_screen();

// Logs a failed transfer ("TRANSLATION ERROR = %d", then the message) and
// returns the message.
std::string log_translation_error(FormatId srcFormat, int error);

}  // namespace cfy::xfer
