#pragma once

#include "remote/mac_binary.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cfyremote {

// A file of a host folder with everything its AppleDouble file `._NAME` keeps (resource
// fork, Finder info, dates), as one MacBinary II stream. Without an AppleDouble file the
// codes come from the extension and the dates from the host file. Nothing when the file
// cannot be read or is larger than a translation may be.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> read_as_mac_binary(const std::filesystem::path& dir,
                                                                          const std::string& name);

// Stores a Macintosh file under `name`: the data fork as the file, the rest in its
// AppleDouble file. Each replaces its old file only once it is written whole.
[[nodiscard]] bool store_mac_file(const std::filesystem::path& dir, const std::string& name, const MacFile& file);

}  // namespace cfyremote
