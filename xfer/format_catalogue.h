#pragma once

// The fixed catalogue of document formats the PC side knows about: ids,
// display names, families, the pane filters' lists, the names and codes of new
// files, and the format lists each side of the Set Translators screen offers.
// Everything here is static data; no look-up allocates or fails.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "xfer/format_id.h"
#include "xfer/mac_code.h"

namespace cfy::xfer {

// Data kind sent to the remote as the third value of each conversion.
enum class PcKind : std::int16_t {
    Document = 0,   // a document file
    TextBased = 1,  // a text-based format
    MacBinary = 2,
};

// One pair of a Macintosh pane filter list; no creator matches any creator.
struct MacTypePair {
    MacCode type{};
    std::optional<MacCode> creator;
};

// One catalogue entry. The pane filters read a list with its flag: when the
// flag is set the list names the only files shown, when clear the files
// hidden; an empty list stands for "no list".
struct FormatInfo {
    FormatId id = k_no_format;
    std::string_view display_name;  // at most 30 characters
    FormatId family = k_no_format;  // the format whose translators this one shares
    PcKind pcKind = PcKind::Document;
    std::string_view pcExtension;  // extension of a new PC file, up to 3 characters
    std::string_view shortName;    // bracketed behind a new Macintosh file's name, up to 10
    bool pcListIncludes = false;
    std::span<const std::string_view> pcExtensions;
    bool macListIncludes = false;
    std::span<const MacTypePair> macTypes;
};

inline constexpr std::size_t k_format_count = 87;

// The catalogue in its fixed order: entry i (0-based) has resource text
// 2001 + i as its display name, and format lists built from those texts rely
// on this order.
extern const std::array<FormatInfo, k_format_count> formatTable;

// Extensions of programs, system and work files and of the formats recognised
// by extension; "all but known PC extensions" hides these.
extern const std::array<std::string_view, 42> knownPcExtensions;

// Type/creator pairs of the documents of known Macintosh programs.
extern const std::array<MacTypePair, 46> knownMacTypes;

// Always hidden on the Macintosh side unless the pane shows all files: these
// types (applications, system files) and the creators of the product
// family's own Macintosh programs.
extern const std::array<MacCode, 6> hidden_mac_types;
extern const std::array<MacCode, 11> hiddenMacCreators;

// Type and creator given to a file created on the Macintosh, by target format.
struct NewMacFileCodes {
    FormatId format = k_no_format;
    MacCode type{};
    MacCode creator{};
};
extern const std::array<NewMacFileCodes, 30> newMacFileCodes;

// Codes of a new Macintosh file chosen by the source name's extension; they
// override newMacFileCodes. The first row that fits wins.
struct MacCodesByExtension {
    FormatId format = k_no_format;
    std::string_view extension;  // upper case, without the dot
    MacCode type{};
    MacCode creator{};
};
extern const std::array<MacCodesByExtension, 9> mac_codes_by_extension;

// Extension of a new PC file chosen by the source file's type and creator;
// it overrides the target format's pcExtension.
struct PcExtensionByMacCodes {
    MacCode type{};
    MacCode creator{};
    std::string_view extension;
};
extern const std::array<PcExtensionByMacCodes, 8> pc_extensions_by_mac_codes;

// The formats offered on each side of the Set Translators screen.
extern const std::array<FormatId, 45> pcFormats;     // left side; right side PC to PC
extern const std::array<FormatId, 36> macFormats;    // right side
extern const std::array<FormatId, 37> macFormatsS7;  // right side, remote on System 7
extern const std::array<FormatId, 65> allFormats;    // a side with "All Formats" on

// The entry with this id, or null when the id is not in the catalogue.
[[nodiscard]] const FormatInfo* find_format(FormatId id);

// Position minus one (0 to 86) of the entry with this id; k_format_count when
// the id is not in the catalogue.
[[nodiscard]] std::size_t formatIndex(FormatId id);

// The family and data kind of a format; an unknown id gives 0 for both.
[[nodiscard]] FormatId formatFamily(FormatId id);
[[nodiscard]] PcKind formatPcKind(FormatId id);

// The display name, at most 30 characters; empty for 0 and unknown ids.
[[nodiscard]] std::string_view formatName(FormatId id);

// The two name columns; empty for an unknown id.
[[nodiscard]] std::string_view pcExtensionOf(FormatId id);
[[nodiscard]] std::string_view shortNameOf(FormatId id);

// Whether the id is in an offered list.
[[nodiscard]] bool isOffered(std::span<const FormatId> offered, FormatId id);

// The list offered on the left side: pcFormats, or allFormats when the side's
// "All Formats" option is on.
[[nodiscard]] std::span<const FormatId> left_offered_formats(bool allFormatsLeft);

// The list offered on the right side: macFormats (macFormatsS7 when the
// remote runs System 7), pcFormats in the PC-to-PC mode; "All Formats"
// overrides both.
[[nodiscard]] std::span<const FormatId> right_offered_formats(bool allFormatsRight, bool pcToPcMode, bool remoteS7);

}  // namespace cfy::xfer
