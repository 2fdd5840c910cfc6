/*
 * Decides for one directory entry at a time whether a pane lists it. Both functions settle folders
 * and the show-all setting first, then compare the entry with the format's list: PC entries by
 * extension, Macintosh entries by type and creator. Nothing is kept between calls, and the tests
 * run in order, so an earlier one overrides those after it.
 */
#include "xfer/pane_filter.h"

#include <algorithm>
#include <cstddef>
#include <span>

#include "xfer/ascii_case.h"
#include "xfer/format_catalogue.h"

namespace cfy::xfer {

namespace {

constexpr std::size_t k_base_scan_limit = 12;
constexpr std::size_t k_extension_limit = 4;

// Names are also used as terminated strings: nothing after a zero byte counts.
std::string_view until_nul(std::string_view name) { return name.substr(0, name.find('\0')); }

// The extension as the PC pane sees it: the base is scanned for at most 12
// characters up to ".", a blank or the end; only a "." reached there starts
// an extension, which runs to a blank or the end, at most 4 characters.
std::string_view pane_extension(std::string_view name) {
    std::size_t i = 0;
    // The dot may sit at index 12 at the latest: a base of 12 characters still has its extension
    // read, one of 13 has none. "REPORT.HTML5" gives "HTML"; "MY FILE.DOC" gives nothing, because
    // the blank ends the scan.
    while (i < name.size() && i < k_base_scan_limit && name[i] != '.' && name[i] != ' ') {
        ++i;
    }
    if (i >= name.size() || name[i] != '.') {
        return {};
    }
    const std::string_view rest = name.substr(i + 1);
    std::size_t length = 0;
    while (length < rest.size() && length < k_extension_limit && rest[length] != ' ') {
        ++length;
    }
    return rest.substr(0, length);
}

bool matches_pc_list(std::span<const std::string_view> extensions, std::string_view extension) {
    return std::any_of(extensions.begin(), extensions.end(),
                       [extension](std::string_view entry) { return equals_ignoring_ascii_case(entry, extension); });
}

bool pair_matches(const MacTypePair& pair, const MacCode& type, const MacCode& creator, bool single_pair_list) {
    if (pair.type != type) {
        return false;
    }
    // A pair without a creator accepts any creator, and so does a list's sole pair even when it
    // names one.
    return !pair.creator.has_value() || *pair.creator == creator || single_pair_list;
}

bool matches_mac_list(std::span<const MacTypePair> pairs, const MacCode& type, const MacCode& creator) {
    const bool single_pair_list = pairs.size() == 1;
    return std::any_of(pairs.begin(), pairs.end(),
                       [&](const MacTypePair& pair) { return pair_matches(pair, type, creator, single_pair_list); });
}

template <std::size_t N>
bool is_listed(const std::array<MacCode, N>& codes, const MacCode& code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

}  // namespace

bool showsOnPcSide(bool is_folder, std::string_view name, FormatId format, bool show_all_files) {
    const std::string_view shown = until_nul(name);
    if (is_folder || show_all_files || shown.starts_with('<') || shown.starts_with('[')) {
        return true;
    }
    const FormatInfo* info = find_format(format);
    if (info == nullptr) {
        return true;
    }
    const bool matched = matches_pc_list(info->pcExtensions, pane_extension(shown));
    // The list either includes or excludes: with pcListIncludes false, a match hides the file and
    // a miss shows it.
    return matched == info->pcListIncludes;
}

bool showsOnMacSide(bool is_folder, std::string_view name, const MacCode& type, const MacCode& creator, FormatId format,
                    bool show_all_files) {
    if (is_folder || show_all_files) {
        return true;
    }
    // Either code alone is enough to hide the entry.
    if (is_listed(hidden_mac_types, type) || is_listed(hiddenMacCreators, creator)) {
        return false;
    }
    // Answered before find_format, so no type list is consulted for this format.
    if (format == k_ayfas_format) {
        return equals_ignoring_ascii_case(until_nul(name), "ACCTFILE.DBF");
    }
    const FormatInfo* info = find_format(format);
    if (info == nullptr) {
        return true;
    }
    const bool matched = matches_mac_list(info->macTypes, type, creator);
    return matched == info->macListIncludes;
}

}  // namespace cfy::xfer
