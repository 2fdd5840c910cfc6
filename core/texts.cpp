/*
 * Looks up numbered texts and offers small string helpers that keep no state of their own. A
 * missing number never stops the caller: getString and message_text return a placeholder naming
 * the number, while get_text_at returns false and leaves its output alone. Padding is measured in
 * the widths kit_text_width reports, not in characters.
 */
#include "core/texts.h"

#include <algorithm>

#include "platform/cformat.h"
#include "resources/resources.h"

namespace cfy::core {

namespace {

struct Message {
    int group;
    int number;
    const char* text;
};
constexpr Message k_messages[] = {
    {0, 0, "Unknown Message %d, %d"},
    {1, 0, "Unknown xvterrno Error"},
    {1, 1, "Out of Memory"},
    {1, 2, "Can Not Load Resource"},
    {1, 3, "Invalid Operation"},
    {1, 4, "Bad Argument"},
    {1, 5, "I/O Error"},
    {1, 6, "Something Not Found"},
};

}  // namespace

std::string getString(int number) {
    const std::string* t = resources::text(number);
    return t ? *t : cformat("%d Unknown getString", {number});
}

bool get_text_at(int base, int index, std::string& out, std::size_t size) {
    const std::string* t = resources::text(base + index);
    if (!t) return false;
    // The size counts a closing zero as in a C buffer, so 256 keeps 255 bytes and 0 gives an empty
    // text.
    out = t->substr(0, size > 0 ? size - 1 : 0);
    return true;
}

std::string message_text(int group, int number) {
    for (const auto& m : k_messages)
        if (m.group == group && m.number == number) return m.text;
    return cformat("Unknown Message %d, %d", {group, number});
}

void trim_blanks(std::string& text) {
    std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    std::size_t last = text.find_last_not_of(' ');
    text = text.substr(first, last - first + 1);
}

// Example for width 40 with "0" 8 wide, a blank 4 wide and a text 100 wide: field 320, slack 220,
// c 10. Centring aims at 110 - 10 = 100, so 25 blanks; mode 2 aims at 220 - 10 - 4 = 206, so 52.
std::string& pad_text(std::string& text, int width, int mode) {
    if (mode != 0 && mode != 1 && mode != 2) return text;
    const int s = kit::kit_text_width(" ");
    const int z = kit::kit_text_width("0");
    const int field = width * z;
    std::string copy = text;
    trim_blanks(copy);
    const int w = kit::kit_text_width(copy);
    // A text too wide for the field is trimmed but not shortened.
    if (w > field || mode == 0) {
        text = copy;
        return text;
    }
    const int slack = field - w;
    const int c = (slack - 125) / 9;
    const int goal = mode == 1 ? slack / 2 - c : slack - c - s;
    int n = 0;
    if (goal > 0 && s > 0) n = (goal + s - 1) / s;
    text = std::string(static_cast<std::size_t>(n), ' ') + copy;
    return text;
}

PString to_pstring(std::string_view text) {
    // One length byte counts to 255 at most, so longer text is cut.
    std::size_t n = std::min<std::size_t>(text.size(), 255);
    PString p;
    p.reserve(n + 1);
    p.push_back(static_cast<std::uint8_t>(n));
    p.insert(p.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
    return p;
}

std::string from_pstring(const std::uint8_t* pstring) {
    return std::string(reinterpret_cast<const char*>(pstring + 1), pstring[0]);
}

// A result of 0 also means the first item; code_in_list tells the two apart.
int code_index(const CodeList& codes, int value) {
    auto it = std::find(codes.begin(), codes.end(), value);
    return it == codes.end() ? 0 : static_cast<int>(it - codes.begin());
}

bool code_in_list(const CodeList& codes, int value) {
    return std::find(codes.begin(), codes.end(), value) != codes.end();
}

}  // namespace cfy::core
