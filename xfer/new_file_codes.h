#pragma once

// Names and codes that a file created by a transfer receives from its target
// format.

#include <string_view>

#include "xfer/format_id.h"
#include "xfer/mac_code.h"

namespace cfy::xfer {

struct MacFileCodes {
    MacCode type{};
    MacCode creator{};
};

// Type and creator of a file created on the Macintosh in target_format from a
// source file of this name: the format's new-file codes, overridden for a few
// formats by the extension after the name's last "."; both stay zero for a
// format without codes.
[[nodiscard]] MacFileCodes macCodesFor(FormatId target_format, std::string_view source_name);

// Extension (without the dot) of a file created on the PC in target_format from
// a Macintosh file with these codes: the format's pcExtension (empty for an
// unknown format), unless the codes mark a PageMaker, Excel macro or chart,
// or Word style sheet file, which keeps its own extension.
[[nodiscard]] std::string_view new_pc_extension(FormatId target_format, const MacCode& source_type,
                                                const MacCode& source_creator);

}  // namespace cfy::xfer
