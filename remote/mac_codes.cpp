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

constexpr FinderCodes text_codes{fourcc("TEXT"), fourcc("ttxt")};
constexpr FinderCodes rtf_codes{fourcc("TEXT"), fourcc("MSWD")};
constexpr FinderCodes sheet_text_codes{fourcc("TEXT"), fourcc("XCEL")};
constexpr FinderCodes sylk_codes{fourcc("TEXT"), fourcc("PLAN")};
constexpr FinderCodes dbase_codes{fourcc("DBF "), fourcc("????")};
constexpr FinderCodes unknown_codes{fourcc("????"), fourcc("????")};

constexpr std::array<ExtensionCodes, 14> by_extension{{
    {"txt", text_codes},
    {"text", text_codes},
    {"rtf", rtf_codes},
    {"csv", sheet_text_codes},
    {"tab", sheet_text_codes},
    {"tsv", sheet_text_codes},
    {"dif", sheet_text_codes},
    {"slk", sylk_codes},
    {"syl", sylk_codes},
    {"dbf", dbase_codes},
    {"doc", {fourcc("WDBN"), fourcc("MSWD")}},
    {"xls", {fourcc("XLS "), fourcc("XCEL")}},
    {"pct", {fourcc("PICT"), fourcc("????")}},
    {"tif", {fourcc("TIFF"), fourcc("????")}},
}};

}  // namespace

FinderCodes codes_for_name(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return unknown_codes;
    const auto extension = name.substr(dot + 1);
    for (const auto& item : by_extension)
        if (names_equal_ignoring_case(item.extension, extension)) return item.codes;
    return unknown_codes;
}

std::optional<FinderCodes> codes_for_format(int format_id) {
    switch (format_family(format_id)) {
        case format::text: return text_codes;
        case format::rtf: return rtf_codes;
        case format::csv:
        case format::tab_text:
        case format::dif: return sheet_text_codes;
        case format::multiplan_mac: return sylk_codes;
        case format::dbase: return dbase_codes;
        default: return std::nullopt;
    }
}

bool is_blank(const FourCC& code) { return code == FourCC{}; }

}  // namespace cfyremote
