#pragma once

#include <cstdint>

namespace cfy::xfer {

// A document format as it travels on the link and is stored in the settings:
// a signed 16-bit number, 1 to 130 in the catalogue, 0 when none is chosen.
using FormatId = std::int16_t;

inline constexpr FormatId k_no_format = 0;

}  // namespace cfy::xfer
