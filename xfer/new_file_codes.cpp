/*
 * Picks what identifies a newly created file by searching the catalogue's tables, the first
 * matching row winning. Going to the Macintosh, the format's codes are the default and a row for
 * both format and extension overrides them; going to the PC, the source's codes are tried before
 * the format's own extension.
 */
#include "xfer/new_file_codes.h"

#include <algorithm>

#include "xfer/ascii_case.h"
#include "xfer/format_catalogue.h"

namespace cfy::xfer {

MacFileCodes macCodesFor(FormatId target_format, std::string_view source_name) {
    MacFileCodes codes;
    const auto by_format =
        std::find_if(newMacFileCodes.begin(), newMacFileCodes.end(),
                     [target_format](const NewMacFileCodes& row) { return row.format == target_format; });
    if (by_format != newMacFileCodes.end()) {
        codes = {by_format->type, by_format->creator};
    }
    // Only the text after the last dot counts: "a.b.xls" gives "xls". A name without a dot keeps
    // the format's codes.
    const std::size_t last_dot = source_name.rfind('.');
    if (last_dot == std::string_view::npos) {
        return codes;
    }
    const std::string_view extension = source_name.substr(last_dot + 1);
    const auto by_extension =
        std::find_if(mac_codes_by_extension.begin(), mac_codes_by_extension.end(), [&](const MacCodesByExtension& row) {
            return row.format == target_format && equals_ignoring_ascii_case(extension, row.extension);
        });
    if (by_extension != mac_codes_by_extension.end()) {
        codes = {by_extension->type, by_extension->creator};
    }
    return codes;
}

std::string_view new_pc_extension(FormatId target_format, const MacCode& source_type, const MacCode& source_creator) {
    // Type and creator must both match; otherwise the format decides.
    const auto by_codes = std::find_if(
        pc_extensions_by_mac_codes.begin(), pc_extensions_by_mac_codes.end(),
        [&](const PcExtensionByMacCodes& row) { return row.type == source_type && row.creator == source_creator; });
    if (by_codes != pc_extensions_by_mac_codes.end()) {
        return by_codes->extension;
    }
    return pcExtensionOf(target_format);
}

}  // namespace cfy::xfer
