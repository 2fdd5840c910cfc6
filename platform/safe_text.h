// Text from outside (names from the line, from the PC's folders, from a file's header) as
// it may be printed: on a terminal, in the log, in an error. Whatever could move the
// cursor, change the screen or the window's title, break or forge a line, or turn the
// order of what follows (C0 and C1 controls, DEL, bytes that are not UTF-8, and the
// invisible format characters such as the bidirectional overrides) is shown escaped, so
// one text is always one line that reads as what it holds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cfy::platform {

// The text with each such byte as "\xHH" and each such character as "\uHHHH" (or
// "\UHHHHHHHH"). A backslash stays as it is: DOS paths are full of them.
[[nodiscard]] std::string safe_text(std::string_view text);

// One UTF-8 sequence at `at`: its length and code point; 0 when it is not valid
// (overlong forms, surrogates and values past U+10FFFF included).
[[nodiscard]] std::size_t utf8_decode(std::string_view s, std::size_t at, char32_t& out);
// Whether the text holds nothing that safe_text would escape: a name that may be kept on
// disk as it is.
[[nodiscard]] bool text_is_plain(std::string_view text);

}  // namespace cfy::platform
