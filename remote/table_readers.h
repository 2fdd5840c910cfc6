#pragma once

#include "remote/table.h"

#include <cstdint>
#include <span>

namespace cfyremote {

// Each reader takes a whole document and throws DocumentError when it is not one of
// its format (or describes more cells than this Macintosh will hold).

// DIF: the header topics up to DATA, then value pairs with BOT starting each row.
[[nodiscard]] Table read_dif(std::span<const std::uint8_t> bytes);
// dBase: the field names as the first row, then every record not marked deleted.
[[nodiscard]] Table read_dbase(std::span<const std::uint8_t> bytes);
// MultiPlan SYLK: the K values of the C records laid out by their X and Y.
[[nodiscard]] Table read_sylk(std::span<const std::uint8_t> bytes);

}  // namespace cfyremote
