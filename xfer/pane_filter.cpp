#include "xfer/pane_filter.h"

#include <algorithm>
#include <cstddef>
#include <span>

#include "xfer/ascii_case.h"
#include "xfer/format_catalogue.h"

namespace cfy::xfer {

namespace {

constexpr std::size_t kBaseScanLimit = 12;
constexpr std::size_t kExtensionLimit = 4;

// Names are also used as terminated strings: nothing after a zero byte counts.
std::string_view untilNul(std::string_view name) { return name.substr(0, name.find('\0')); }

// The extension as the PC pane sees it: the base is scanned for at most 12
// characters up to ".", a blank or the end; only a "." reached there starts
// an extension, which runs to a blank or the end, at most 4 characters.
std::string_view paneExtension(std::string_view name) {
  std::size_t i = 0;
  while (i < name.size() && i < kBaseScanLimit && name[i] != '.' && name[i] != ' ') {
    ++i;
  }
  if (i >= name.size() || name[i] != '.') {
    return {};
  }
  const std::string_view rest = name.substr(i + 1);
  std::size_t length = 0;
  while (length < rest.size() && length < kExtensionLimit && rest[length] != ' ') {
    ++length;
  }
  return rest.substr(0, length);
}

bool matchesPcList(std::span<const std::string_view> extensions, std::string_view extension) {
  return std::any_of(extensions.begin(), extensions.end(), [extension](std::string_view entry) {
    return equalsIgnoringAsciiCase(entry, extension);
  });
}

bool pairMatches(const MacTypePair& pair, const MacCode& type, const MacCode& creator,
                 bool singlePairList) {
  if (pair.type != type) {
    return false;
  }
  return !pair.creator.has_value() || *pair.creator == creator || singlePairList;
}

bool matchesMacList(std::span<const MacTypePair> pairs, const MacCode& type,
                    const MacCode& creator) {
  const bool singlePairList = pairs.size() == 1;
  return std::any_of(pairs.begin(), pairs.end(), [&](const MacTypePair& pair) {
    return pairMatches(pair, type, creator, singlePairList);
  });
}

template <std::size_t N>
bool isListed(const std::array<MacCode, N>& codes, const MacCode& code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

}  // namespace

bool showsOnPcSide(bool isFolder, std::string_view name, FormatId format, bool showAllFiles) {
  const std::string_view shown = untilNul(name);
  if (isFolder || showAllFiles || shown.starts_with('<') || shown.starts_with('[')) {
    return true;
  }
  const FormatInfo* info = findFormat(format);
  if (info == nullptr) {
    return true;
  }
  const bool matched = matchesPcList(info->pcExtensions, paneExtension(shown));
  return matched == info->pcListIncludes;
}

bool showsOnMacSide(bool isFolder, std::string_view name, const MacCode& type,
                    const MacCode& creator, FormatId format, bool showAllFiles) {
  if (isFolder || showAllFiles) {
    return true;
  }
  if (isListed(hiddenMacTypes, type) || isListed(hiddenMacCreators, creator)) {
    return false;
  }
  if (format == kAyfasFormat) {
    return equalsIgnoringAsciiCase(untilNul(name), "ACCTFILE.DBF");
  }
  const FormatInfo* info = findFormat(format);
  if (info == nullptr) {
    return true;
  }
  const bool matched = matchesMacList(info->macTypes, type, creator);
  return matched == info->macListIncludes;
}

}  // namespace cfy::xfer
