// The one record of the user's choices, Settings, and the phone text, with the defaults
// file CFYWIN.DEF that keeps them between runs.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace cfy::core {

inline constexpr std::size_t k_settings_size = 84;
inline constexpr std::size_t k_password_offset = 20;
inline constexpr std::size_t k_password_size = 12;
inline constexpr std::size_t k_phone_size = 256;
inline constexpr std::uint32_t k_settings_magic = 0x10DF4B22;
inline constexpr const char* k_settings_file = "CFYWIN.DEF";
inline constexpr const char* k_version_text = "CFYWIN 6.00";

// The choices of the record, by the numbers the file holds. A number the program does not
// know stays as it came: it is kept and written back, and matches no name.
enum class Mode : std::int16_t { control = 1, answer = 4 };
enum class Via : std::int16_t { direct = 1, modem = 2, meridian = 3, pbx = 4 };
enum class RemoteKind : std::int16_t { macintosh = 2 };
enum class Dial : std::int16_t { tone = 1, pulse = 2, mixed = 3, manual = 4, script = 5 };
enum class Driver : std::int16_t { normal = 1, alternate = 2 };
enum class FastOpen : std::int16_t { normal = 1, fast = 2 };
enum class Direction : std::int16_t { right_to_left = 0, left_to_right = 1 };  // Macintosh to PC, PC to Macintosh
enum class FirstSide : std::int16_t { none = 0, left = 1, right = 2 };         // whose format was chosen first

// An on-or-off choice of the record: on unless its number is 0. It keeps the number it
// came with, so that a record read from the file is written back as it was.
class Flag {
public:
    constexpr Flag(int number = 0) : m_number(static_cast<std::int16_t>(number)) {}  // NOLINT: a flag reads as a number
    constexpr operator bool() const { return m_number != 0; }                        // NOLINT: and as a bool
    [[nodiscard]] constexpr std::int16_t number() const { return m_number; }
    constexpr bool operator==(const Flag&) const = default;
    constexpr bool operator==(int number) const { return m_number == number; }

private:
    std::int16_t m_number = 0;
};

// The number a choice has in the file and in the lists that offer it.
template <typename E>
requires std::is_enum_v<E>
[[nodiscard]] constexpr int code(E value) { return static_cast<int>(value); }

inline constexpr Mode k_mode_control = Mode::control;
inline constexpr Mode k_mode_answer = Mode::answer;
inline constexpr Via k_via_direct = Via::direct;

// Field by field as the 84 bytes of the file; every 16-bit field little-endian there.
struct Settings {
    Mode mode = Mode::control;
    Via via = Via::direct;
    RemoteKind remote = RemoteKind::macintosh;
    std::int16_t speed = 6;
    std::int16_t port = 1;
    Dial dial = Dial::tone;
    Driver driver = Driver::normal;
    FastOpen fastOpen = FastOpen::fast;
    std::array<std::int16_t, 2> reserved16{};
    std::array<char, k_password_size> password{};  // zero-terminated
    Direction direction = Direction::right_to_left;
    std::int16_t leftFormat = 0;
    std::int16_t rightFormat = 0;
    FirstSide firstSide = FirstSide::none;
    std::int16_t reserved40 = 1;
    std::int16_t reserved42 = 2;
    std::array<std::uint8_t, 8> reserved44{};
    Flag allFormatsLeft = false;
    Flag allFormatsRight = false;
    Flag showAllFilesLeft = false;
    Flag showAllFilesRight = false;
    Flag showNewFilesLeft = true;
    Flag showNewFilesRight = true;
    std::int16_t reserved64 = 0;
    Flag defaultNames = false;      // use default file names instead of asking for each
    Flag resolveConflicts = false;  // resolve name conflicts in the program instead of asking
    Flag overwriteFiles = false;    // overwrite files where necessary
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
