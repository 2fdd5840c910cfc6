// The one record of the user's choices, Settings, and the phone text, with the defaults
// file CFYWIN.DEF that keeps them between runs.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace cfy::core {

inline constexpr std::size_t k_settings_size = 84;
inline constexpr std::size_t k_password_offset = 20;
inline constexpr std::size_t k_password_size = 12;
inline constexpr std::size_t k_phone_size = 256;
inline constexpr std::uint32_t k_settings_magic = 0x10DF4B22;
inline constexpr const char* k_settings_file = "CFYWIN.DEF";
inline constexpr const char* k_version_text = "CFYWIN 6.00";

inline constexpr int k_mode_control = 1;
inline constexpr int k_mode_answer = 4;
inline constexpr int k_via_direct = 1;

// Field by field as the 84 bytes of the file; every 16-bit field little-endian there.
struct Settings {
    std::int16_t mode = 1;
    std::int16_t via = 1;
    std::int16_t remote = 2;
    std::int16_t speed = 6;
    std::int16_t port = 1;
    std::int16_t dial = 1;
    std::int16_t driver = 1;
    std::int16_t fastOpen = 2;
    std::array<std::int16_t, 2> reserved16{};
    std::array<char, k_password_size> password{};  // zero-terminated
    std::int16_t direction = 0;
    std::int16_t leftFormat = 0;
    std::int16_t rightFormat = 0;
    std::int16_t firstSide = 0;
    std::int16_t reserved40 = 1;
    std::int16_t reserved42 = 2;
    std::array<std::uint8_t, 8> reserved44{};
    std::int16_t allFormatsLeft = 0;
    std::int16_t allFormatsRight = 0;
    std::int16_t showAllFilesLeft = 0;
    std::int16_t showAllFilesRight = 0;
    std::int16_t showNewFilesLeft = 1;
    std::int16_t showNewFilesRight = 1;
    std::int16_t reserved64 = 0;
    std::int16_t defaultNames = 0;
    std::int16_t resolveConflicts = 0;
    std::int16_t overwriteFiles = 0;
    std::array<std::int16_t, 2> reserved72{};
    std::int16_t colour = 1;
    std::array<std::uint8_t, 6> reserved78{};

    [[nodiscard]] std::array<std::uint8_t, k_settings_size> to_bytes() const;
    static Settings from_bytes(const std::array<std::uint8_t, k_settings_size>& bytes);
    [[nodiscard]] std::string password_text() const;
    void set_password(const std::string& text);  // cut to 11 bytes
    bool operator==(const Settings&) const = default;
};

struct SettingsModule {
    Settings settings;
    std::string phone;  // at most 255 bytes
};
[[nodiscard]] SettingsModule& settings_module();
[[nodiscard]] inline Settings& settings() { return settings_module().settings; }
[[nodiscard]] inline std::string& phone() { return settings_module().phone; }

void settings_defaults();
// Defaults, then the defaults file. An invalid file ends the program after its message;
// returns false then.
bool settings_init();
// Reads CFYWIN.DEF when it exists: 0 when valid or absent, else the error 1 to 4.
[[nodiscard]] int settings_load(const char* file_name);
bool settings_read();
// Writes CFYWIN.DEF whole, readable by its owner only, or not at all: a failure ends the
// program after its message and leaves the old file as it was.
void settings_write();
[[nodiscard]] std::vector<std::uint8_t> settings_file_bytes();

// Exclusive or with the key: its own inverse.
void password_scramble(std::array<std::uint8_t, k_settings_size>& record);

}  // namespace cfy::core
