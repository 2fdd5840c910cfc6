/*
 * Turns the settings between the struct the program works with, the 84-byte record and the tagged
 * records of the defaults file. settings_init puts the defaults in place before it reads, because
 * settings_load leaves the shared settings alone when the file is absent or refused. Reading goes
 * from the tagged records through password_scramble and from_bytes into settings_module;
 * settings_file_bytes goes the other way and settings_write stores its result. The password is
 * plain text in the shared settings and scrambled only in the bytes bound for the file.
 */
#include "core/settings.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "build_config.h"
#include "core/texts.h"
#include "platform/cformat.h"
#include "platform/kit/kit.h"
#include "platform/temp_files.h"

namespace cfy::core {

namespace {

// Fills the record from offset 0 upwards without a bounds check. That holds because the calls in
// fields add up to exactly k_settings_size bytes; one field more would write past the array.
class Writer {
public:
    explicit Writer(std::array<std::uint8_t, k_settings_size>& out) : m_out(out) {}
    // Low byte first, whatever the machine's own order: 300 (0x012C) becomes 2C 01 and -2 becomes
    // FE FF.
    void u16(std::int16_t v) {
        m_out[m_at++] = static_cast<std::uint8_t>(v & 0xFF);
        m_out[m_at++] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    }
    template <typename E>
    requires std::is_enum_v<E>
    void u16(E v) { u16(static_cast<std::int16_t>(v)); }
    void u16(Flag flag) { u16(flag.number()); }
    template <std::size_t N, typename T>
    void raw(const std::array<T, N>& a) {
        // Two-byte elements go through u16 to get the same byte order as single fields; one-byte
        // elements, such as the password's characters, are copied as they are.
        for (T v : a) {
            if constexpr (sizeof(T) == 2) u16(v);
            else m_out[m_at++] = static_cast<std::uint8_t>(v);
        }
    }

private:
    std::array<std::uint8_t, k_settings_size>& m_out;
    std::size_t m_at = 0;
};

class Reader {
public:
    explicit Reader(const std::array<std::uint8_t, k_settings_size>& in) : m_in(in) {}
    // The bytes are joined as an int and the cast brings the sign back: FE FF gives 65534, then
    // -2.
    void u16(std::int16_t& v) {
        v = static_cast<std::int16_t>(m_in[m_at] | (m_in[m_at + 1] << 8));
        m_at += 2;
    }
    template <typename E>
    requires std::is_enum_v<E>
    void u16(E& v) {
        // The number is read into a plain std::int16_t first, because u16's reference parameter
        // cannot bind to an enum.
        std::int16_t n = 0;
        u16(n);
        v = static_cast<E>(n);
    }
    void u16(Flag& flag) {
        std::int16_t n = 0;
        u16(n);
        flag = Flag(n);
    }
    template <std::size_t N, typename T>
    void raw(std::array<T, N>& a) {
        for (T& v : a) {
            if constexpr (sizeof(T) == 2) u16(v);
            else v = static_cast<T>(m_in[m_at++]);
        }
    }

private:
    const std::array<std::uint8_t, k_settings_size>& m_in;
    std::size_t m_at = 0;
};

// One field list for both directions, in file order.
template <typename Io, typename S>
void fields(Io& io, S& s) {
    // The order and widths of these calls are the file layout. Eight 16-bit fields and the two
    // numbers of reserved16 take bytes 0 to 19, which puts the password at k_password_offset,
    // where password_scramble expects it. Moving, adding or dropping a call shifts what follows
    // and makes existing files read wrongly.
    io.u16(s.mode);
    io.u16(s.via);
    io.u16(s.remote);
    io.u16(s.speed);
    io.u16(s.port);
    io.u16(s.dial);
    io.u16(s.driver);
    io.u16(s.fastOpen);
    io.raw(s.reserved16);
    io.raw(s.password);
    // This is byte 32, just after the 12 password bytes; the calls from here on fill the remaining
    // 52.
    io.u16(s.direction);
    io.u16(s.leftFormat);
    io.u16(s.rightFormat);
    io.u16(s.firstSide);
    io.u16(s.reserved40);
    io.u16(s.reserved42);
    io.raw(s.reserved44);
    io.u16(s.allFormatsLeft);
    io.u16(s.allFormatsRight);
    io.u16(s.showAllFilesLeft);
    io.u16(s.showAllFilesRight);
    io.u16(s.showNewFilesLeft);
    io.u16(s.showNewFilesRight);
    io.u16(s.reserved64);
    io.u16(s.defaultNames);
    io.u16(s.resolveConflicts);
    io.u16(s.overwriteFiles);
    io.raw(s.reserved72);
    io.u16(s.colour);
    io.raw(s.reserved78);
}

// A record starts with four bytes, tag then length, both low byte first: tag 2 with 84 bytes of
// data gives 02 00 54 00. The length must fit in 16 bits.
void put_head(std::vector<std::uint8_t>& out, int tag, std::size_t length) {
    out.push_back(static_cast<std::uint8_t>(tag & 0xFF));
    out.push_back(static_cast<std::uint8_t>(tag >> 8));
    out.push_back(static_cast<std::uint8_t>(length & 0xFF));
    out.push_back(static_cast<std::uint8_t>(length >> 8));
}

// The magic number is stored low byte first, as 22 4B DF 10, the order in which settings_load puts
// it together again. The version text is copied without its closing zero; the zeroed array
// supplies that.
std::array<std::uint8_t, 40> header_bytes() {
    std::array<std::uint8_t, 40> h{};
    h[0] = k_settings_magic & 0xFF;
    h[1] = (k_settings_magic >> 8) & 0xFF;
    h[2] = (k_settings_magic >> 16) & 0xFF;
    h[3] = (k_settings_magic >> 24) & 0xFF;
    h[4] = 1;
    std::memcpy(h.data() + 8, k_version_text, std::strlen(k_version_text));
    return h;
}

// Reads what it can of `length` bytes into `target` (of `capacity`) and skips the rest;
// false at the end of the file.
bool read_data(std::FILE* f, std::uint8_t* target, std::size_t capacity, std::size_t length, bool& io_error) {
    // When the record is shorter than the target, the bytes beyond it keep what the caller put
    // there.
    std::size_t want = std::min(capacity, length);
    std::size_t got = std::fread(target, 1, want, f);
    if (got < want) {
        io_error = std::ferror(f) != 0;
        return false;
    }
    // Reading the surplus byte by byte notices a file that ends inside the record, which a seek
    // past the end would not.
    for (std::size_t skip = length - want; skip > 0; --skip) {
        if (std::fgetc(f) == EOF) {
            io_error = std::ferror(f) != 0;
            return false;
        }
    }
    return true;
}

constexpr int k_failure_status = 1;       // the exit status when an error ends the program
constexpr mode_t k_settings_mode = 0600;  // it holds the password, scrambled only

void fatal_box(const std::string& text) {
    kit::kit_beep();
    kit::kit_error_box(text);
    kit::kit_terminate(k_failure_status);
}

}  // namespace

std::array<std::uint8_t, k_settings_size> Settings::to_bytes() const {
    std::array<std::uint8_t, k_settings_size> out{};
    Writer w(out);
    fields(w, *this);
    return out;
}

Settings Settings::from_bytes(const std::array<std::uint8_t, k_settings_size>& bytes) {
    Settings s;
    Reader r(bytes);
    fields(r, s);
    return s;
}

std::string Settings::password_text() const {
    // The bound keeps the read inside the field even when all 12 bytes are in use and no zero
    // follows.
    return std::string(password.data(), strnlen(password.data(), password.size()));
}

void Settings::set_password(const std::string& text) {
    // Clearing first removes the tail of a longer old password and leaves the closing zero, since
    // at most 11 bytes are copied.
    password.fill(0);
    std::memcpy(password.data(), text.data(), std::min(text.size(), password.size() - 1));
}

SettingsModule& settings_module() {
    static SettingsModule m;
    return m;
}

void settings_defaults() {
    Settings s;
    std::string pw = CFY_DEFAULT_PASSWORD;
    // Text 601 takes over when the build's password is empty; either one is cut to fit by
    // set_password.
    s.set_password(pw.empty() ? core::getString(601) : pw);
    s.reserved42 = static_cast<std::int16_t>(s.remote);
    settings_module().settings = s;
    settings_module().phone.clear();
}

void password_scramble(std::array<std::uint8_t, k_settings_size>& record) {
    static constexpr char k_key[] = CFY_SCRAMBLE_KEY;
    // sizeof counts the closing zero, hence the minus one. A shorter key would let the loop below
    // read past its end.
    static_assert(sizeof(k_key) - 1 == k_password_size, "the scramble key has 12 characters");
    for (std::size_t i = 0; i < k_password_size; ++i)
        record[k_password_offset + i] ^= static_cast<std::uint8_t>(k_key[i]);
}

int settings_load(const char* file_name) {
    std::FILE* f = std::fopen(file_name, "rb");
    if (!f) return 0;
    int records = 0, headers = 0, settings_records = 0, error = 0;
    std::array<std::uint8_t, 40> header{};
    // Starts from the current settings, so a shorter record leaves later fields alone: one of 76
    // bytes keeps the present colour and reserved78.
    std::array<std::uint8_t, k_settings_size> record = settings().to_bytes();
    std::array<std::uint8_t, k_phone_size> phone_buf{};
    bool phone_read = false, settings_read_ok = false;
    for (;;) {
        std::uint8_t head[4];
        std::size_t got = std::fread(head, 1, 4, f);
        if (got < 4) {
            if (std::ferror(f)) error = 3;
            break;
        }
        const int tag = head[0] | (head[1] << 8);
        const std::size_t length = head[2] | (head[3] << 8);
        ++records;
        // The header must come first, which rejects a foreign file before its other records are
        // used.
        if (records == 1 && tag != 1) {
            error = 1;
            break;
        }
        bool io_error = false;
        // A tag other than 1, 2 and 4 is read with capacity 0, which only skips its data, so an
        // unknown record does not make the file invalid.
        if (tag == 1) {
            ++headers;
            if (!read_data(f, header.data(), header.size(), length, io_error)) break;
            std::uint32_t magic =
                header[0] | (header[1] << 8) | (header[2] << 16) | (static_cast<std::uint32_t>(header[3]) << 24);
            if (magic != k_settings_magic) {
                error = 2;
                break;
            }
        } else if (tag == 2) {
            ++settings_records;
            if (!read_data(f, record.data(), record.size(), length, io_error)) break;
            // Set only once the record has been read to its end, so a partly filled one never
            // reaches from_bytes.
            settings_read_ok = true;
        } else if (tag == 4) {
            phone_buf.fill(0);
            // One byte less than the buffer, so the last zero stays and ends the text even when
            // the file's is longer.
            if (!read_data(f, phone_buf.data(), phone_buf.size() - 1, length, io_error)) break;
            phone_read = true;
        } else if (!read_data(f, nullptr, 0, length, io_error)) {
            break;
        }
        if (io_error) {
            error = 3;
            break;
        }
    }
    std::fclose(f);
    // Exactly one header and one settings record are required, while the phone record may be
    // missing. An empty file has neither and gives error 4.
    if (error == 0 && (headers != 1 || settings_records != 1)) error = 4;
    if (error != 0) return error;
    if (settings_read_ok) {
        // The same exclusive or that scrambled the password restores it; this must come before
        // from_bytes copies the field.
        password_scramble(record);
        settings() = Settings::from_bytes(record);
        // The password field always ends in a zero, whatever the file held.
        settings().password.back() = 0;
    }
    if (phone_read) phone() = std::string(reinterpret_cast<const char*>(phone_buf.data()));
    return 0;
}

bool settings_read() {
    platform::temp_remove_stale(".");  // a Set Defaults that was killed half way
    // An absent file also gives 0, so the program then runs on the defaults.
    int error = settings_load(k_settings_file);
    if (error == 0) return true;
    fatal_box(cformat(core::getString(509), {k_settings_file, error}));
    return false;
}

bool settings_init() {
    settings_defaults();
    return settings_read();
}

// Builds the three records in the order settings_load needs, header first. With an empty phone
// text the result has 44 + 88 + 5 = 137 bytes.
std::vector<std::uint8_t> settings_file_bytes() {
    std::vector<std::uint8_t> out;
    put_head(out, 1, 40);
    auto header = header_bytes();
    out.insert(out.end(), header.begin(), header.end());
    // Only this copy is scrambled; the shared settings keep the readable password.
    auto record = settings().to_bytes();
    password_scramble(record);
    put_head(out, 2, k_settings_size);
    out.insert(out.end(), record.begin(), record.end());
    const std::string& p = phone();
    // The stored length counts the closing zero, so it is at most 256. On reading, 255 characters
    // fill the buffer and that zero is skipped.
    std::size_t n = std::min<std::size_t>(p.size(), k_phone_size - 1);
    put_head(out, 4, n + 1);
    out.insert(out.end(), p.begin(), p.begin() + static_cast<std::ptrdiff_t>(n));
    out.push_back(0);
    return out;
}

void settings_write() {
    // The whole file is built in memory before the old one is touched.
    const std::vector<std::uint8_t> bytes = settings_file_bytes();
    if (const int error = platform::replace_file(k_settings_file, bytes, k_settings_mode); error != 0) {
        fatal_box(cformat(core::getString(508), {k_settings_file}) + ": " + std::strerror(error) + "; " +
                  k_settings_file + " is as it was");
    }
}

}  // namespace cfy::core
