// Temporary folders standing in for drives, and helpers to make and read host files.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/dos_syscalls.h"

namespace cfy::testing {

namespace fsys = std::filesystem;

// Owns one folder on disk for its own lifetime. Copying is deleted because two owners would each
// remove the same folder.
class TempDir {
public:
    TempDir() {
        // mkdtemp writes the chosen name over the six X characters in place, so the pattern has to
        // be a writable string.
        std::string pattern = (fsys::temp_directory_path() / "cfy-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempDir() {
        // The error_code overload reports failure without throwing, which a destructor must not
        // do.
        std::error_code ec;
        fsys::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] const fsys::path& path() const { return m_path; }
    [[nodiscard]] std::string str() const { return m_path.string(); }

private:
    fsys::path m_path;
};

// Keeps the low 8 bits of each generator output. The same n and seed give the same bytes again.
inline std::vector<std::uint8_t> random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(gen());
    return v;
}

// Replaces any content the file had. The parent folder must already exist.
inline void write_file(const fsys::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void write_file(const fsys::path& p, const std::string& text) {
    write_file(p, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// A file that cannot be opened reads as empty.
inline std::vector<std::uint8_t> read_file(const fsys::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline std::string read_text(const fsys::path& p) {
    auto b = read_file(p);
    return {b.begin(), b.end()};
}

// Every name in a folder, hidden ones included, sorted.
inline std::vector<std::string> names_in(const fsys::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fsys::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // Sorts by byte value, so capitals come first: "A.TXT", "Sub", "b.txt".
    std::sort(names.begin(), names.end());
    return names;
}

// Resets the DOS layer around each test; derived fixtures map their drives.
class DosFixture : public ::testing::Test {
protected:
    // Tests may install lambdas that capture their locals by reference, so the layer is reset
    // after the body as well as before.
    void SetUp() override { platform::dos_reset(); }
    void TearDown() override { platform::dos_reset(); }
    platform::DosSysCalls& sys() { return platform::dos_syscalls(); }
};

}  // namespace cfy::testing
