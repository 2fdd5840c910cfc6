#pragma once

#include "remote/entry.h"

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

// Creation and modification dates, in seconds since 1 January 1904 as the Macintosh counts.
struct MacDates {
    std::uint32_t created = 0;
    std::uint32_t modified = 0;

    bool operator==(const MacDates&) const = default;
};

// Everything a Macintosh file has besides its data fork.
struct MacMetadata {
    FinderCodes codes{};
    std::uint16_t finder_flags = 0;
    std::optional<MacDates> dates;
    std::vector<std::uint8_t> resource_fork;

    bool operator==(const MacMetadata&) const = default;
};

// The metadata file that carries a file's Finder codes beside it on a host folder.
[[nodiscard]] std::string apple_double_name(std::string_view name);

// An AppleDouble file: its header, the Finder Info entry (id 9), then the File Dates entry
// (id 8) when there are dates and the resource fork (id 2) when it is not empty.
[[nodiscard]] std::vector<std::uint8_t> encode_apple_double_metadata(const MacMetadata& metadata);
[[nodiscard]] std::vector<std::uint8_t> encode_apple_double(const FinderCodes& codes);
// The codes of the Finder Info entry; nothing when the bytes are no AppleDouble file or
// hold no usable Finder Info.
[[nodiscard]] std::optional<FinderCodes> decode_apple_double(std::span<const std::uint8_t> bytes);
// Finder Info, dates and resource fork, each as far as the file holds them; nothing when
// the bytes are no AppleDouble file or an entry reaches beyond them.
[[nodiscard]] std::optional<MacMetadata> decode_apple_double_metadata(std::span<const std::uint8_t> bytes);

}  // namespace cfyremote
