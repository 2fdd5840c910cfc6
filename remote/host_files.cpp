/*
 * Reads host files in pieces of limited size and puts new content in place through a temporary
 * file that is renamed at the end. A receiver constructs an IncomingFile, writes to it as often as
 * needed and commits once. The descriptor and the committed flag tell the destructor what is left
 * to close or delete, so every early exit cleans up by itself.
 */
#include "remote/host_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace cfyremote {

namespace {

[[nodiscard]] std::string temporary_name() {
    // The process id keeps two running programs apart, and the counter keeps files of one program
    // apart.
    static std::atomic<unsigned> counter{0};
    char name[64];
    std::snprintf(name, sizeof name, ".cfy-%ld-%u.part", static_cast<long>(::getpid()), counter++);
    return name;
}

}  // namespace

FileReader::FileReader(const std::filesystem::path& path)
    : m_fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)) {}

FileReader::~FileReader() {
    if (m_fd >= 0) ::close(m_fd);
}

std::optional<std::vector<std::uint8_t>> FileReader::read_piece(std::size_t max) {
    std::vector<std::uint8_t> piece(max);
    std::size_t got = 0;
    while (got < max) {
        // One read() may return less than asked before the end of the file, so the loop goes on
        // until max bytes are there or read() returns 0.
        const ssize_t n = ::read(m_fd, piece.data() + got, max - got);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        got += static_cast<std::size_t>(n);
    }
    piece.resize(got);
    return piece;
}

std::optional<std::vector<std::uint8_t>> FileReader::read_all(std::size_t max) {
    std::vector<std::uint8_t> all;
    for (;;) {
        auto piece = read_piece(65536);
        if (!piece) return std::nullopt;
        if (piece->empty()) return all;
        // Tested before the append, so a file of exactly max bytes is still accepted.
        if (all.size() + piece->size() > max) return std::nullopt;
        all.insert(all.end(), piece->begin(), piece->end());
    }
}

IncomingFile::IncomingFile(std::filesystem::path folder) : m_folder(std::move(folder)) {
    // O_EXCL refuses a name that already exists; the next round then tries a new counter value.
    // Other errors would only repeat, so they end the loop at once.
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        m_temp = m_folder / temporary_name();
        m_fd = ::open(m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (m_fd < 0 && errno != EEXIST) break;
    }
    // With no file created, the path is emptied so that the destructor does not unlink something
    // this object never made.
    if (m_fd < 0) m_temp.clear();
}

IncomingFile::~IncomingFile() {
    if (m_fd >= 0) ::close(m_fd);
    if (!m_committed && !m_temp.empty()) ::unlink(m_temp.c_str());
}

bool IncomingFile::write(std::span<const std::uint8_t> bytes) {
    if (m_fd < 0) return false;
    while (!bytes.empty()) {
        const ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

bool IncomingFile::commit(const std::string& name) {
    if (m_fd < 0) return false;
    const bool flushed = ::fsync(m_fd) == 0;
    const bool closed = ::close(m_fd) == 0;
    // Marks the descriptor as gone even when close() failed, so the destructor cannot close a
    // number that may since belong to another file.
    m_fd = -1;
    if (!flushed || !closed) return false;
    const auto target = m_folder / name;
    if (::rename(m_temp.c_str(), target.c_str()) != 0) return false;
    m_committed = true;
    return true;
}

bool write_file_replacing(const std::filesystem::path& folder, const std::string& name,
                          std::span<const std::uint8_t> bytes) {
    IncomingFile file(folder);
    return file.write(bytes) && file.commit(name);
}

}  // namespace cfyremote
