/*
 * Cuts text into lines at whichever of three line ends it uses, gives the line end to write, and
 * trims blanks without copying.
 */
#include "remote/text_lines.h"

namespace cfyremote {

std::string_view line_end_text(LineEnd eol) { return eol == LineEnd::crlf ? "\r\n" : "\r"; }

std::vector<std::string> split_lines(std::span<const std::uint8_t> text) {
    while (!text.empty() && text.back() == 0x1A) text = text.first(text.size() - 1);
    std::vector<std::string> lines;
    std::string current;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = static_cast<char>(text[i]);
        if (c == '\r' || c == '\n') {
            lines.push_back(std::move(current));
            current.clear();
            // CR LF is one end; without this step each such line would be followed by an empty
            // one.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            current.push_back(c);
        }
    }
    // A last line without a line end still counts, but a final line end adds no empty line.
    if (!current.empty()) lines.push_back(std::move(current));
    return lines;
}

// The result is a view into the argument's characters, which must outlive it.
std::string_view trim_blanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace cfyremote
