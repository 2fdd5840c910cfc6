#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace cfyremote {

// A host file opened for reading without following a symbolic link. Owns its descriptor.
class FileReader {
public:
    explicit FileReader(const std::filesystem::path& path);
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    [[nodiscard]] bool is_open() const { return m_fd >= 0; }
    // Up to max bytes; empty at the end; nothing on a read error.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> read_piece(std::size_t max);
    // The rest of the file, or nothing when it holds more than max bytes or fails.
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> read_all(std::size_t max);

private:
    int m_fd = -1;
};

// A file being received: written under a hidden temporary name in its folder and renamed
// to its real name only by commit. Destroying it uncommitted removes the temporary file,
// so a failed or abandoned transfer leaves the folder as it was.
class IncomingFile {
public:
    explicit IncomingFile(std::filesystem::path folder);
    ~IncomingFile();
    IncomingFile(const IncomingFile&) = delete;
    IncomingFile& operator=(const IncomingFile&) = delete;

    [[nodiscard]] bool is_open() const { return m_fd >= 0; }
    [[nodiscard]] bool write(std::span<const std::uint8_t> bytes);
    // Flushes, closes and renames to name in the folder (replacing a file of that name).
    [[nodiscard]] bool commit(const std::string& name);
    [[nodiscard]] const std::filesystem::path& temporary_path() const { return m_temp; }

private:
    std::filesystem::path m_folder;
    std::filesystem::path m_temp;
    int m_fd = -1;
    bool m_committed = false;
};

// Writes a whole small file through an IncomingFile; false when any step fails.
[[nodiscard]] bool write_file_replacing(const std::filesystem::path& folder, const std::string& name,
                                        std::span<const std::uint8_t> bytes);

}  // namespace cfyremote
