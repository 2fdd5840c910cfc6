/*
 * Looks up the severity of an error code and packs code, severity letter and text into the bytes
 * of an error message, whose letter can be turned back into a severity.
 */
#include "core/errors.h"

#include <algorithm>
#include <iterator>

#include "core/texts.h"

namespace cfy::core {

const std::vector<ErrorCodeEntry>& error_table() {
    // Built once and never changed, so the entry pointers find_error_code returns stay valid.
    static const std::vector<ErrorCodeEntry> table{
        {101, 2}, {102, 2}, {103, 1}, {104, 2}, {105, 1}, {106, 3}, {107, 2}, {108, 1}, {109, 2},
        {110, 2}, {111, 2}, {112, 2}, {113, 2}, {114, 2}, {115, 1}, {116, 1}, {117, 3}, {118, 3},
        {119, 2}, {120, 3}, {121, 2}, {122, 3}, {123, 2}, {124, 3}, {125, 1}, {126, 1}, {127, 1},
        {129, 2}, {130, 3}, {131, 1}, {132, 1}, {133, 1}, {158, 2}, {0, 2},
    };
    return table;
}

const ErrorCodeEntry* find_error_code(int code) {
    for (const auto& e : error_table()) {
        // The zero entry ends the search, so new codes must go before it; code 0 itself yields
        // nullptr.
        if (e.code == 0) break;
        if (e.code == code) return &e;
    }
    return nullptr;
}

bool text_names_source_format(int code) {
    static constexpr int k_codes[] = {205, 206, 208, 209};
    return std::ranges::find(k_codes, code) != std::end(k_codes);
}

Severity severity_of_letter(std::uint8_t letter) {
    switch (letter) {
    case 'W': return k_warning;
    case 'F': return k_fatal;
    // Unknown letters count as serious, too.
    default: return k_serious;
    }
}

std::vector<std::uint8_t> error_message(int code) {
    const ErrorCodeEntry* entry = find_error_code(code);
    const int severity = entry ? entry->severity : k_serious;
    // An unlisted code is sent with its own number but as serious and with text 3000; 121 takes
    // text 3121.
    const int text_code = entry ? entry->code : 0;
    // High byte first: 258 becomes 1, 2.
    std::vector<std::uint8_t> data{static_cast<std::uint8_t>((code >> 8) & 0xFF),
                                   static_cast<std::uint8_t>(code & 0xFF),
                                   static_cast<std::uint8_t>(severity == k_warning ? 'W'
                                                             : severity == k_fatal ? 'F'
                                                                                   : 'S')};
    std::string text = getString(3000 + text_code);
    data.insert(data.end(), text.begin(), text.end());
    return data;
}

}  // namespace cfy::core
