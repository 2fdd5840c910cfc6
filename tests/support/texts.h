// Texts as tests read them off a screen or out of a log.
#pragma once

#include <string>

namespace cfy::test {

// A screen line without the blanks that pad it.
inline std::string trimmed(const std::string& s) {
    const auto a = s.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// How often `word` stands in `text`.
inline int count_of(const std::string& text, const std::string& word) {
    int n = 0;
    for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

}  // namespace cfy::test
