#pragma once

#include "remote/entry.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cfyremote {

// The Finder's type and creator of a file.
struct FinderCodes {
    FourCC type{};
    FourCC creator{};

    bool operator==(const FinderCodes&) const = default;
};

// The metadata file that carries a file's Finder codes beside it on a host folder.
[[nodiscard]] std::string apple_double_name(std::string_view name);

// A minimal AppleDouble file: its header and one Finder Info entry (id 9).
[[nodiscard]] std::vector<std::uint8_t> encode_apple_double(const FinderCodes& codes);
// The codes of the Finder Info entry; nothing when the bytes are no AppleDouble file or
// hold no usable Finder Info.
[[nodiscard]] std::optional<FinderCodes> decode_apple_double(std::span<const std::uint8_t> bytes);

}  // namespace cfyremote
