/*
 * Decides which names may be used in a host folder and how two names compare, folding only A to Z
 * and leaving other bytes as they are; one process-wide switch loosens the first check and has no
 * way back.
 */
#include "remote/names.h"

#include <algorithm>

namespace cfyremote {

namespace {

constexpr std::size_t k_max_name_bytes = 253;  // "._" + name must fit a host name of 255

[[nodiscard]] unsigned char fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

}  // namespace

namespace {
bool any_names = false;
}  // namespace

bool is_acceptable_name(std::string_view name) {
    if (name.empty() || name.size() > k_max_name_bytes || name.front() == '.') return false;
    return std::none_of(name.begin(), name.end(), [](char ch) {
        // Where char is signed, a byte such as 0x8E would be negative and pass for a control
        // character without this cast.
        const auto c = static_cast<unsigned char>(ch);
        if (any_names) return c == 0 || c == '/' || c == ':';
        return c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':';
    });
}

void accept_any_names() { any_names = true; }

bool names_equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return fold(static_cast<unsigned char>(x)) == fold(static_cast<unsigned char>(y));
           });
}

bool name_less(std::string_view a, std::string_view b) {
    const auto folded_less = [](char x, char y) {
        return fold(static_cast<unsigned char>(x)) < fold(static_cast<unsigned char>(y));
    };
    if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), folded_less)) return true;
    if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), folded_less)) return false;
    // Names equal but for case still need a fixed order: "README" comes before "readme", as 'R' is
    // 0x52 and 'r' 0x72.
    return a < b;
}

}  // namespace cfyremote
