#pragma once

#include "remote/apple_double.h"
#include "remote/entry.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cfyremote {

struct VolumeFolder {
    std::string name;
    std::filesystem::path dir;
};

// Free bytes of the file system that holds a folder, from statvfs.
[[nodiscard]] std::int64_t host_free_space(const std::filesystem::path& dir);

// The Macintosh's disks: each volume a host folder, a current volume and folder, and
// folder ids that stay the same for the whole run. Only names that pass the name check
// are listed, and only plain files and folders (no links), so that everything listed can
// be asked for again and nothing leads outside a volume.
class VolumeSet {
public:
    using FreeSpace = std::function<std::int64_t(const std::filesystem::path&)>;
    static constexpr std::int32_t k_root_id = 2;

    explicit VolumeSet(std::vector<VolumeFolder> volumes, FreeSpace free_space = host_free_space);

    void go_to_first_volume();
    void next_volume();
    // Makes the folder of that id on the current volume current; false when there is none.
    [[nodiscard]] bool open_folder(std::int32_t id);

    // The current volume, then one entry per folder down to the current one.
    [[nodiscard]] std::vector<Entry> path();
    // The current folder's folders and files in name order; nothing when it cannot be read.
    [[nodiscard]] std::optional<std::vector<Entry>> catalogue();
    // The current volume's free bytes, at most what a 32-bit field holds.
    [[nodiscard]] std::int64_t free_space() const;

    // The host folder of the current folder; nothing when it has gone or was replaced.
    [[nodiscard]] std::optional<std::filesystem::path> current_dir() const;
    // The name under which an entry called name exists in the current folder (the same
    // name, else one equal but for letter case), with whether it is a plain file.
    struct Existing {
        std::string name;
        bool is_file = false;
    };
    [[nodiscard]] std::optional<Existing> find(std::string_view name) const;
    // Finder codes of a file: its metadata file, else its extension.
    [[nodiscard]] static FinderCodes codes_of(const std::filesystem::path& dir, const std::string& name);

private:
    [[nodiscard]] std::int32_t folder_id(const std::vector<std::string>& folders);
    [[nodiscard]] std::int32_t volume_number() const { return static_cast<std::int32_t>(m_volume + 1); }
    [[nodiscard]] static std::string key_of(const std::vector<std::string>& folders);

    std::vector<VolumeFolder> m_volumes;
    FreeSpace m_free_space;
    std::size_t m_volume = 0;
    std::vector<std::string> m_folders;  // from the volume's root down to the current folder
    std::map<std::pair<std::size_t, std::string>, std::int32_t> m_ids;
    std::map<std::int32_t, std::pair<std::size_t, std::vector<std::string>>> m_folders_by_id;
    std::int32_t m_next_id = 16;
};

}  // namespace cfyremote
