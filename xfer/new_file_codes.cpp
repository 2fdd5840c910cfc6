#include "xfer/new_file_codes.h"

#include <algorithm>

#include "xfer/ascii_case.h"
#include "xfer/format_catalogue.h"

namespace cfy::xfer {

MacFileCodes macCodesFor(FormatId targetFormat, std::string_view sourceName) {
  MacFileCodes codes;
  const auto byFormat = std::find_if(newMacFileCodes.begin(), newMacFileCodes.end(),
                                     [targetFormat](const NewMacFileCodes& row) {
                                       return row.format == targetFormat;
                                     });
  if (byFormat != newMacFileCodes.end()) {
    codes = {byFormat->type, byFormat->creator};
  }
  const std::size_t lastDot = sourceName.rfind('.');
  if (lastDot == std::string_view::npos) {
    return codes;
  }
  const std::string_view extension = sourceName.substr(lastDot + 1);
  const auto byExtension = std::find_if(
      macCodesByExtension.begin(), macCodesByExtension.end(),
      [&](const MacCodesByExtension& row) {
        return row.format == targetFormat && equalsIgnoringAsciiCase(extension, row.extension);
      });
  if (byExtension != macCodesByExtension.end()) {
    codes = {byExtension->type, byExtension->creator};
  }
  return codes;
}

std::string_view newPcExtension(FormatId targetFormat, const MacCode& sourceType,
                                const MacCode& sourceCreator) {
  const auto byCodes = std::find_if(pcExtensionsByMacCodes.begin(), pcExtensionsByMacCodes.end(),
                                    [&](const PcExtensionByMacCodes& row) {
                                      return row.type == sourceType && row.creator == sourceCreator;
                                    });
  if (byCodes != pcExtensionsByMacCodes.end()) {
    return byCodes->extension;
  }
  return pcExtensionOf(targetFormat);
}

}  // namespace cfy::xfer
