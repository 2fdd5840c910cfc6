#include "remote/formats.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace cfyremote {

namespace {

// Every FormatId of the catalogue; all but those below are their own family.
constexpr std::array<int, 87> k_known_formats{
    51, 25, 9,  13,  14, 16,  17,  11,  1,   2,   53,  27,  31,  30,  29,  23,  7,   5,   61,  3,   41, 21,
    62, 63, 71, 74,  75, 76,  33,  36,  35,  91,  92,  93,  26,  34,  37,  38,  55,  39,  40,  15,  28, 32,
    8,  20, 22, 80,  81, 82,  83,  84,  94,  95,  96,  97,  56,  54,  85,  86,  87,  88,  89,  90,  42, 57,
    43, 45, 98, 101, 24, 102, 104, 103, 105, 112, 110, 107, 108, 114, 115, 120, 121, 122, 123, 125, 130};

constexpr std::array<std::pair<int, int>, 9> k_shared_families{{
    {14, 1},
    {11, 1},
    {2, 1},
    {3, 1},    // the Lotus family
    {5, 7},    // MultiPlan PC and Mac
    {94, 22},  // WriteNow NeXT and Mac
    {37, 33},  // the Wang word processors
    {93, 41},  // Print is Text
    {83, 84},  // TIFF PC and Mac
}};

// The Lotus family translates inside itself, so a conversion there is never a plain copy.
constexpr int k_family_that_translates_itself = 1;

[[nodiscard]] std::optional<TableSource> table_source_of(int family) {
    switch (family) {
    case format::k_dif: return TableSource::dif;
    case format::k_dbase: return TableSource::dbase;
    case format::k_multiplan_mac: return TableSource::sylk;
    default: return std::nullopt;
    }
}

[[nodiscard]] std::optional<TableTarget> table_target_of(int family) {
    switch (family) {
    case format::k_csv: return TableTarget::csv;
    case format::k_tab_text: return TableTarget::tab_text;
    default: return std::nullopt;
    }
}

}  // namespace

int format_family(int format_id) {
    if (format_id == 0 || std::find(k_known_formats.begin(), k_known_formats.end(), format_id) == k_known_formats.end())
        return 0;
    for (const auto& [member, family] : k_shared_families)
        if (member == format_id) return family;
    return format_id;
}

ConversionPlan plan_conversion(int src_format, int dst_format) {
    const int src = format_family(src_format);
    const int dst = format_family(dst_format);
    ConversionPlan plan;
    if (src == 0 || dst == 0) return plan;
    if (src == format::k_text && dst == format::k_rtf) {
        plan.conversion = Conversion::text_to_rtf;
    } else if (src == format::k_rtf && dst == format::k_text) {
        plan.conversion = Conversion::rtf_to_text;
    } else if (table_source_of(src) && table_target_of(dst)) {
        plan = {Conversion::table, *table_source_of(src), *table_target_of(dst)};
    } else if (src == dst && src != k_family_that_translates_itself) {
        plan.conversion = Conversion::copy;
    }
    return plan;
}

}  // namespace cfyremote
