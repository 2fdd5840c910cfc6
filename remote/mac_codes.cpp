/*
 * Chooses the Finder type and creator codes for files that bring none. One way goes by the name's
 * extension and ends in an unknown code; the other goes by the format number and may return
 * nothing, so its caller can tell that no code is laid down. Both draw on the same constants,
 * which keeps a text file's codes alike on either way.
 */
#include "remote/mac_codes.h"

#include "remote/formats.h"
#include "remote/names.h"

#include <array>
#include <utility>

namespace cfyremote {

namespace {

struct ExtensionCodes {
    std::string_view extension;
    FinderCodes codes;
};

constexpr FinderCodes k_text_codes{fourcc("TEXT"), fourcc("ttxt")};
constexpr FinderCodes k_rtf_codes{fourcc("TEXT"), fourcc("MSWD")};
constexpr FinderCodes k_sheet_text_codes{fourcc("TEXT"), fourcc("XCEL")};
constexpr FinderCodes k_sylk_codes{fourcc("TEXT"), fourcc("PLAN")};
constexpr FinderCodes k_dbase_codes{fourcc("DBF "), fourcc("????")};
constexpr FinderCodes k_unknown_codes{fourcc("????"), fourcc("????")};

// Extensions stand without their dot and are compared without regard to case.
constexpr std::array<ExtensionCodes, 14> k_by_extension{{
    {"txt", k_text_codes},
    {"text", k_text_codes},
    {"rtf", k_rtf_codes},
    {"csv", k_sheet_text_codes},
    {"tab", k_sheet_text_codes},
    {"tsv", k_sheet_text_codes},
    {"dif", k_sheet_text_codes},
    {"slk", k_sylk_codes},
    {"syl", k_sylk_codes},
    {"dbf", k_dbase_codes},
    {"doc", {fourcc("WDBN"), fourcc("MSWD")}},
    {"xls", {fourcc("XLS "), fourcc("XCEL")}},
    {"pct", {fourcc("PICT"), fourcc("????")}},
    {"tif", {fourcc("TIFF"), fourcc("????")}},
}};

}  // namespace

FinderCodes codes_for_name(std::string_view name) {
    const auto dot = name.rfind('.');
    // A name whose only dot comes first, such as ".txt", has no extension here. The last dot
    // decides, so "a.csv.txt" is looked up as "txt".
    if (dot == std::string_view::npos || dot == 0) return k_unknown_codes;
    const auto extension = name.substr(dot + 1);
    for (const auto& item : k_by_extension)
        if (names_equal_ignoring_case(item.extension, extension)) return item.codes;
    return k_unknown_codes;
}

std::optional<FinderCodes> codes_for_format(int format_id) {
    // The switch is on the family, so members share their codes: format 5 belongs to family 7 and
    // gets k_sylk_codes.
    switch (format_family(format_id)) {
    case format::k_text: return k_text_codes;
    case format::k_rtf: return k_rtf_codes;
    case format::k_csv:
    case format::k_tab_text:
    case format::k_dif: return k_sheet_text_codes;
    case format::k_multiplan_mac: return k_sylk_codes;
    case format::k_dbase: return k_dbase_codes;
    default: return std::nullopt;
    }
}

// Blank means equal to a default FourCC, the state of a code that nothing has set.
bool is_blank(const FourCC& code) { return code == FourCC{}; }

}  // namespace cfyremote
