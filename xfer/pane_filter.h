#pragma once

// Which directory entries the Select Files panes list for the format chosen
// on their side.

#include <string_view>

#include "xfer/format_id.h"
#include "xfer/mac_code.h"

namespace cfy::xfer {

// The one format recognised by a fixed file name rather than a list.
inline constexpr FormatId k_ayfas_format = 62;

// Whether a PC entry is listed: folders always, names that begin with "<" or
// "[" and every entry when the pane shows all files; otherwise by the
// format's extension list. An unknown format lists every file.
[[nodiscard]] bool showsOnPcSide(bool is_folder, std::string_view name, FormatId format, bool show_all_files);

// Whether a Macintosh entry is listed: folders always, every entry when the
// pane shows all files; never an application, system file or a file of the
// product family's own programs; otherwise by the format's type/creator list.
// An unknown format lists every file that is not always hidden.
[[nodiscard]] bool showsOnMacSide(bool is_folder, std::string_view name, const MacCode& type, const MacCode& creator,
                                  FormatId format, bool show_all_files);

}  // namespace cfy::xfer
