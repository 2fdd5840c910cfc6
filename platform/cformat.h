// printf-style formatting of numbered texts with checked arguments: a conversion that
// does not match its argument, or has none, prints what it can and never reads past the
// arguments, so a text from the line or a resource can never crash the program.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace cfy {

class FormatArg {
public:
    FormatArg(int v) : m_value(static_cast<long long>(v)) {}
    FormatArg(long v) : m_value(static_cast<long long>(v)) {}
    FormatArg(long long v) : m_value(v) {}
    FormatArg(unsigned v) : m_value(static_cast<long long>(v)) {}
    FormatArg(unsigned long v) : m_value(static_cast<long long>(v)) {}
    FormatArg(std::int16_t v) : m_value(static_cast<long long>(v)) {}
    FormatArg(std::uint16_t v) : m_value(static_cast<long long>(v)) {}
    FormatArg(std::uint8_t v) : m_value(static_cast<long long>(v)) {}
    FormatArg(char v) : m_value(v) {}
    FormatArg(const char* v) : m_value(std::string_view(v ? v : "")) {}
    FormatArg(std::string_view v) : m_value(v) {}
    FormatArg(const std::string& v) : m_value(std::string_view(v)) {}
    [[nodiscard]] const std::variant<long long, char, std::string_view>& value() const { return m_value; }

private:
    std::variant<long long, char, std::string_view> m_value;
};

// Supports %d %i %u %x %X %c %s %% with flags '-' '0', a width, a precision for %s, and
// the length letters l and h (ignored).
[[nodiscard]] std::string cformat(std::string_view format, std::initializer_list<FormatArg> args = {});

}  // namespace cfy
