#pragma once

#include "remote/formats.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace cfyremote {

// Where the document comes from and goes to: it decides line ends and character sets.
struct TranslateSides {
    bool source_on_mac = false;
    bool target_on_mac = false;
};

enum class TranslateFailure { damaged_source, too_large };

struct TranslateResult {
    std::vector<std::uint8_t> bytes;
    std::optional<TranslateFailure> failure;
};

// The most bytes a document may have to be translated (translations work in memory).
inline constexpr std::size_t k_max_translate_bytes = std::size_t{64} << 20;

// Runs the plan's conversion on a whole document. A plan that is no conversion (copy,
// unsupported) returns the input unchanged; the caller decides those before.
[[nodiscard]] TranslateResult translate(const ConversionPlan& plan, std::span<const std::uint8_t> input,
                                        TranslateSides sides);

}  // namespace cfyremote
