#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace cfyremote {

using FourCC = std::array<std::uint8_t, 4>;

[[nodiscard]] constexpr FourCC fourcc(const char (&text)[5]) {
    return {static_cast<std::uint8_t>(text[0]), static_cast<std::uint8_t>(text[1]), static_cast<std::uint8_t>(text[2]),
            static_cast<std::uint8_t>(text[3])};
}

inline constexpr int k_kind_file = 1;
inline constexpr int k_kind_folder = 2;
inline constexpr int k_kind_volume = 4;

// One volume, folder or file as the two machines describe it to each other.
struct Entry {
    int kind = k_kind_file;
    std::int32_t volume = 0;
    std::int32_t id = 0;
    std::int64_t size = 0;  // a file's bytes, a volume's free space
    FourCC type{};
    FourCC creator{};
    FourCC aux{};
    std::string name{};  // at most 255 bytes on the line

    bool operator==(const Entry&) const = default;
};

}  // namespace cfyremote
