#pragma once

#include <cstdint>

namespace cfyremote {

// The document formats the PC names in a transfer header, by their FormatId.
namespace format {
inline constexpr int k_multiplan_pc = 5;
inline constexpr int k_multiplan_mac = 7;
inline constexpr int k_dif = 9;
inline constexpr int k_text = 41;
inline constexpr int k_mac_binary = 53;
inline constexpr int k_dbase = 71;
inline constexpr int k_tab_text = 74;
inline constexpr int k_csv = 76;
inline constexpr int k_rtf = 112;
}  // namespace format

// The PC-side data kind of a transfer that carries a whole Macintosh file as MacBinary.
inline constexpr int k_pc_kind_mac_binary = 2;

// The family whose translators a format shares; 0 for an id that names no format.
[[nodiscard]] int format_family(int format_id);

enum class Conversion {
    copy,  // same family: the bytes as they are
    text_to_rtf,
    rtf_to_text,
    table,        // a spreadsheet or data file to Comma Values or Tab Text
    unsupported,  // answered with error 205
};

enum class TableSource { dif, dbase, sylk };
enum class TableTarget { csv, tab_text };

struct ConversionPlan {
    Conversion conversion = Conversion::unsupported;
    TableSource table_source = TableSource::dif;
    TableTarget table_target = TableTarget::csv;
};

// What this Macintosh does for a transfer from src_format to dst_format.
[[nodiscard]] ConversionPlan plan_conversion(int src_format, int dst_format);

}  // namespace cfyremote
