/*
 * Presents a set of host folders as Macintosh volumes and keeps a position in them: a volume index
 * and the folder names below that volume's root. Host paths are rebuilt from these names when
 * needed, and each folder on the way is tested again, so a host tree that changed in the meantime
 * is noticed. path() and catalogue() hand out folder ids through folder_id(), and open_folder()
 * turns such an id back into a position. An id other than the root's must therefore have been
 * handed out before it can be opened.
 */
#include "remote/volume_set.h"

#include "remote/host_files.h"
#include "remote/mac_codes.h"
#include "remote/names.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <limits>
#include <system_error>

namespace cfyremote {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t k_max_metadata_bytes = 65536;

// Does not follow links: a link reports as a link, not as the folder or file it points to. The
// callers' tests for directory or regular therefore turn links away.
[[nodiscard]] fs::file_type type_of(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type();
}

// Caps the size at 2147483647, the most a signed 32-bit field holds, so a 3 GB file is given that
// figure. A size that cannot be read counts as 0.
[[nodiscard]] std::int64_t file_size_of(const fs::path& p) {
    std::error_code ec;
    const auto size = fs::file_size(p, ec);
    return ec ? 0 : static_cast<std::int64_t>(std::min<std::uintmax_t>(size, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

// Multiplies the blocks open to ordinary users by the fragment size: 1000 blocks of 4096 bytes
// give 4096000. A failed statvfs counts as no space.
std::int64_t host_free_space(const fs::path& dir) {
    struct statvfs info {};
    if (::statvfs(dir.c_str(), &info) != 0) return 0;
    return static_cast<std::int64_t>(
        std::min<unsigned long long>(static_cast<unsigned long long>(info.f_bavail) * info.f_frsize,
                                     static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max())));
}

// At least one volume must be given, since path(), free_space() and current_dir() index m_volumes
// directly.
VolumeSet::VolumeSet(std::vector<VolumeFolder> volumes, FreeSpace free_space)
    : m_volumes(std::move(volumes)), m_free_space(std::move(free_space)) {}

void VolumeSet::go_to_first_volume() {
    m_volume = 0;
    m_folders.clear();
}

void VolumeSet::next_volume() {
    // Wraps round: with three volumes, index 2 goes to (2 + 1) % 3 = 0. The test avoids a
    // remainder by zero.
    if (!m_volumes.empty()) m_volume = (m_volume + 1) % m_volumes.size();
    m_folders.clear();
}

bool VolumeSet::open_folder(std::int32_t id) {
    if (id == k_root_id) {
        m_folders.clear();
        return true;
    }
    const auto it = m_folders_by_id.find(id);
    // An id belongs to one volume, so it is refused while another volume is current, even if that
    // one has a folder of the same path.
    if (it == m_folders_by_id.end() || it->second.first != m_volume) return false;
    fs::path dir = m_volumes[m_volume].dir;
    for (const auto& name : it->second.second) {
        dir /= name;
        if (type_of(dir) != fs::file_type::directory) return false;
    }
    // Set after the whole walk has succeeded, so a failed call leaves the current folder as it
    // was.
    m_folders = it->second.second;
    return true;
}

std::vector<Entry> VolumeSet::path() {
    std::vector<Entry> entries;
    Entry volume;
    volume.kind = k_kind_volume;
    volume.volume = volume_number();
    volume.id = k_root_id;
    volume.size = free_space();
    volume.name = m_volumes[m_volume].name;
    entries.push_back(volume);
    std::vector<std::string> folders;
    for (const auto& name : m_folders) {
        // The list grows by one name per round, so for A then B the ids asked for are those of /A
        // and /A/B.
        folders.push_back(name);
        Entry folder;
        folder.kind = k_kind_folder;
        folder.volume = volume_number();
        folder.id = folder_id(folders);
        folder.name = name;
        entries.push_back(folder);
    }
    return entries;
}

std::optional<std::vector<Entry>> VolumeSet::catalogue() {
    const auto dir = current_dir();
    if (!dir) return std::nullopt;
    std::error_code ec;
    fs::directory_iterator it(*dir, ec);
    if (ec) return std::nullopt;
    std::vector<Entry> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return std::nullopt;
        const std::string name = it->path().filename().string();
        if (!is_acceptable_name(name)) continue;
        const auto type = type_of(it->path());
        Entry entry;
        entry.volume = volume_number();
        entry.name = name;
        if (type == fs::file_type::directory) {
            // Works on a copy, as listing a subfolder must not move the current position.
            auto folders = m_folders;
            folders.push_back(name);
            entry.kind = k_kind_folder;
            entry.id = folder_id(folders);
        } else if (type == fs::file_type::regular) {
            const auto codes = codes_of(*dir, name);
            entry.kind = k_kind_file;
            entry.size = file_size_of(it->path());
            entry.type = codes.type;
            entry.creator = codes.creator;
        } else {
            continue;
        }
        entries.push_back(std::move(entry));
    }
    // A directory iterator gives names in no set order.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return name_less(a.name, b.name); });
    return entries;
}

std::int64_t VolumeSet::free_space() const {
    return std::clamp<std::int64_t>(m_free_space(m_volumes[m_volume].dir), 0, std::numeric_limits<std::int32_t>::max());
}

std::optional<fs::path> VolumeSet::current_dir() const {
    fs::path dir = m_volumes[m_volume].dir;
    for (const auto& name : m_folders) {
        dir /= name;
        if (type_of(dir) != fs::file_type::directory) return std::nullopt;
    }
    return dir;
}

std::optional<VolumeSet::Existing> VolumeSet::find(std::string_view name) const {
    const auto dir = current_dir();
    if (!dir || !is_acceptable_name(name)) return std::nullopt;
    // The exact spelling is tried first: on a host that tells case apart, "Read" must not be
    // answered with "READ". Whatever has that name counts as existing, a link too, but then with
    // is_file false.
    const auto exact = type_of(*dir / std::string(name));
    if (exact != fs::file_type::not_found && exact != fs::file_type::none)
        return Existing{std::string(name), exact == fs::file_type::regular};
    std::error_code ec;
    for (fs::directory_iterator it(*dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string candidate = it->path().filename().string();
        if (is_acceptable_name(candidate) && names_equal_ignoring_case(candidate, name))
            return Existing{candidate, type_of(it->path()) == fs::file_type::regular};
    }
    return std::nullopt;
}

FinderCodes VolumeSet::codes_of(const fs::path& dir, const std::string& name) {
    const auto metadata = dir / apple_double_name(name);
    if (type_of(metadata) == fs::file_type::regular) {
        FileReader reader(metadata);
        if (reader.is_open()) {
            if (const auto bytes = reader.read_all(k_max_metadata_bytes))
                if (const auto codes = decode_apple_double(*bytes)) return *codes;
        }
    }
    // Reached when the metadata file is absent, not a plain file, or cannot be opened, read or
    // decoded.
    return codes_for_name(name);
}

std::string VolumeSet::key_of(const std::vector<std::string>& folders) {
    std::string key;
    for (const auto& name : folders) key += "/" + name;  // names hold no "/"
    return key;
}

// Fills both maps together, as open_folder() needs the reverse of m_ids. The volume index is part
// of the key, so equal paths on two volumes get different ids. Numbering starts at 16, clear of
// k_root_id.
std::int32_t VolumeSet::folder_id(const std::vector<std::string>& folders) {
    const auto key = std::make_pair(m_volume, key_of(folders));
    if (const auto it = m_ids.find(key); it != m_ids.end()) return it->second;
    const std::int32_t id = m_next_id++;
    m_ids.emplace(key, id);
    m_folders_by_id.emplace(id, std::make_pair(m_volume, folders));
    return id;
}

}  // namespace cfyremote
