#pragma once

#include "remote/apple_double.h"

#include <optional>
#include <string_view>

namespace cfyremote {

// Finder codes for a file that has no metadata file, from its name's extension;
// "????"/"????" when the extension says nothing.
[[nodiscard]] FinderCodes codes_for_name(std::string_view name);

// Finder codes this Macintosh gives a new document of a format, when the PC sent none.
[[nodiscard]] std::optional<FinderCodes> codes_for_format(int format_id);

[[nodiscard]] bool is_blank(const FourCC& code);

}  // namespace cfyremote
