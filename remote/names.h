#pragma once

#include <string_view>

namespace cfyremote {

// Whether a name from the line may become a file or folder name in a host folder: not
// empty, short enough to keep its metadata file beside it, no "/", "\", ":" or control
// characters, and not beginning with "." (".", "..", hidden files and metadata files).
[[nodiscard]] bool is_acceptable_name(std::string_view name);
// Tests only: from now on every name but those with '/', ':' or NUL is acceptable, control
// characters included, as on a Macintosh that would take any name.
void accept_any_names();

// Names compare as the Macintosh does here: equal except for the case of A to Z.
[[nodiscard]] bool names_equal_ignoring_case(std::string_view a, std::string_view b);

// The order of a catalogue: letters without case first, then bytes.
[[nodiscard]] bool name_less(std::string_view a, std::string_view b);

}  // namespace cfyremote
