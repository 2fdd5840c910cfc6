/*
 * Joins a host file and its AppleDouble companion into one MacBinary stream, and splits a MacFile
 * back into the two. Reading takes the data fork first, then the companion's metadata, and fills
 * in codes and dates only where these are still lacking.
 */
#include "remote/mac_file_store.h"

#include "remote/host_files.h"
#include "remote/mac_codes.h"
#include "remote/translator.h"
#include "remote/volume_set.h"

#include <chrono>
#include <system_error>

namespace cfyremote {

namespace {

// The 66 years from 1904 to 1970 hold 17 leap days, so 24107 days of 86400 seconds.
constexpr std::int64_t k_seconds_1904_to_1970 = 2082844800;

[[nodiscard]] std::optional<std::vector<std::uint8_t>> read_whole(const std::filesystem::path& path) {
    FileReader reader(path);
    if (!reader.is_open()) return std::nullopt;
    return reader.read_all(k_max_translate_bytes);
}

[[nodiscard]] MacDates host_dates(const std::filesystem::path& path) {
    std::error_code error;
    const auto written = std::filesystem::last_write_time(path, error);
    if (error) return {};
    const auto unix_seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(written).time_since_epoch());
    // Unix time 0 becomes 2082844800 here; the result is kept in the 32 bits of a Macintosh date.
    const auto mac = static_cast<std::uint32_t>(unix_seconds.count() + k_seconds_1904_to_1970);
    return {mac, mac};
}

}  // namespace

std::optional<std::vector<std::uint8_t>> read_as_mac_binary(const std::filesystem::path& dir, const std::string& name) {
    auto data = read_whole(dir / name);
    if (!data) return std::nullopt;
    MacFile file;
    file.name = name;
    file.data_fork = std::move(*data);
    const auto metadata_path = dir / apple_double_name(name);
    std::error_code error;
    // symlink_status looks at the entry itself, so a symbolic link in the companion's place is
    // passed over.
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(metadata_path, error))) {
        const auto bytes = read_whole(metadata_path);
        // A companion that exists but cannot be read fails the whole call, while one that reads
        // but does not decode leaves the defaults for the steps below to fill.
        if (!bytes) return std::nullopt;
        if (auto metadata = decode_apple_double_metadata(*bytes)) file.metadata = std::move(*metadata);
    }
    if (is_blank(file.metadata.codes.type)) file.metadata.codes = VolumeSet::codes_of(dir, name);
    if (!file.metadata.dates) file.metadata.dates = host_dates(dir / name);
    return encode_mac_binary(file);
}

bool store_mac_file(const std::filesystem::path& dir, const std::string& name, const MacFile& file) {
    // The data fork goes first, and the companion is written only if that succeeded. The two
    // replacements are separate steps, so false can also mean that the data fork is already the
    // new one.
    return write_file_replacing(dir, name, file.data_fork) &&
           write_file_replacing(dir, apple_double_name(name), encode_apple_double_metadata(file.metadata));
}

}  // namespace cfyremote
