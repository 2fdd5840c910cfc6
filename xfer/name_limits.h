// How long a file name may be on each side: a PC name is a base of up to 8 characters and
// an extension of up to 3 after a dot, a Macintosh name up to 31 characters.
#pragma once

#include <cstddef>

namespace cfy::xfer {

inline constexpr std::size_t k_dos_base_max = 8;
inline constexpr std::size_t k_dos_extension_max = 3;
inline constexpr std::size_t k_mac_name_max = 31;

}  // namespace cfy::xfer
