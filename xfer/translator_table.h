#pragma once

// The pairs of format families that the remote translates between, and the
// questions the screens and the engine ask of them.

#include <array>
#include <cstddef>
#include <cstdint>

#include "xfer/format_id.h"

namespace cfy::xfer {

// A (source family, target family) pair that the remote translates.
struct TranslatorPair {
    FormatId source = k_no_format;
    FormatId target = k_no_format;
};

inline constexpr std::size_t k_translator_pair_count = 535;

extern const std::array<TranslatorPair, k_translator_pair_count> translatorPairs;

// The source and target formats of a transfer between the two sides.
struct TransferFormats {
    FormatId source = k_no_format;
    FormatId target = k_no_format;
};

// Direction 1 ("PC ===>> Mac") makes the left side the source; any other
// value (0, "PC <<=== Mac") makes the right side the source.
[[nodiscard]] TransferFormats source_and_target(FormatId leftFormat, FormatId rightFormat, std::int16_t direction);

// Whether (source family, target family) is in translatorPairs.
[[nodiscard]] bool is_translator_pair(FormatId source_family, FormatId target_family);

// Whether the Set Translators screen may offer this left/right choice in this
// direction: the two families are equal, or they form a translator pair. A
// format that is not in the catalogue is never offered.
[[nodiscard]] bool isTranslationOffered(FormatId leftFormat, FormatId rightFormat, std::int16_t direction);

// Whether a transfer from source to target moves the file unchanged: the
// families are equal and that family has no translator onto itself (the Lotus
// family does). The answer is the same in either direction.
[[nodiscard]] bool isPlainCopy(FormatId source_format, FormatId target_format);

}  // namespace cfy::xfer
