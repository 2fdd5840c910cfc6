// Numbered texts and the small text helpers every layer uses: text groups, padding for
// centred headings, length-prefixed strings and code lists.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kit/kit.h"

namespace cfy::core {

// Resource text `number`; "%d Unknown getString" with the number when it does not exist.
[[nodiscard]] std::string getString(int number);
// Text base + index into `out` (at most size - 1 bytes); false when it does not exist.
[[nodiscard]] bool get_text_at(int base, int index, std::string& out, std::size_t size = 256);
[[nodiscard]] std::string message_text(int group, int number);

void trim_blanks(std::string& text);                            // spaces only
std::string& pad_text(std::string& text, int width, int mode);  // 0 trim, 1 centre, 2 right

using PString = std::vector<std::uint8_t>;  // length byte, then the characters
[[nodiscard]] PString to_pstring(std::string_view text);
[[nodiscard]] std::string from_pstring(const std::uint8_t* pstring);

// Code lists: the settings value of each item of a choice list, in list order.
using CodeList = std::vector<int>;
[[nodiscard]] int code_index(const CodeList& codes, int value);  // 0 when absent
[[nodiscard]] bool code_in_list(const CodeList& codes, int value);

}  // namespace cfy::core
