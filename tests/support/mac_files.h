// Macintosh files as the stand-in keeps them on its volumes, for tests that plant them
// there or read them back: the AppleDouble file beside each file, and seeded contents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cfy::test {

inline constexpr std::uint32_t k_resource_fork_id = 2;
inline constexpr std::uint32_t k_finder_info_id = 9;

// `n` bytes of a seeded random stream.
[[nodiscard]] std::string seeded_bytes(std::size_t n, unsigned seed);

// The AppleDouble file a Macintosh file keeps beside it: Finder info (type, creator,
// flags), then its resource fork.
[[nodiscard]] std::string apple_double(std::string_view finder_info, const std::string& resource);

// One entry of an AppleDouble file, whatever else it holds and in whatever order.
[[nodiscard]] std::optional<std::string> apple_double_entry(const std::string& file, std::uint32_t id);

}  // namespace cfy::test
