#include "xfer/transfer_engine.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>

#include "diag/errors.h"
#include "core/texts.h"
#include "diag/log.h"
#include "fs/fsutil.h"
#include "fs/transfer_screen.h"
#include "platform/cformat.h"
#include "core/settings.h"
#include "xfer/ascii_case.h"
#include "xfer/connection.h"
#include "xfer/conversion_status.h"
#include "xfer/duplicate_notice.h"
#include "xfer/entry_lookup.h"
#include "xfer/format_catalogue.h"
#include "xfer/name_prompt.h"
#include "xfer/new_file_codes.h"
#include "xfer/overwrite_prompt.h"
#include "xfer/skip_done_prompt.h"
#include "xfer/transfer_flags.h"
#include "xfer/translator_table.h"

namespace cfy::xfer {

namespace {

constexpr int kOnVolumeText = 1409;
constexpr int kIntoDirectoryText = 1410;
constexpr int kTranslationErrorText = 1418;
constexpr int kTooManyFilesText = 1420;
// Status texts by their number above 1400.
constexpr int kInitializingForTransfer = 17;
constexpr int kCompleted = 19;
constexpr int kBlank = 24;


constexpr std::size_t kMacNameMax = 31;
constexpr std::size_t kMacNameRoom = 28;  // the name before " (short name)"
constexpr std::size_t kDosBaseMax = 8;
constexpr std::size_t kDosExtensionMax = 3;
constexpr std::size_t kRenameExtensionMax = 4;  // with its "."
constexpr std::size_t kRenameNameEnd = 12;
constexpr int kRenameTries = 99;

constexpr int kNameFree = 0;
constexpr int kNameExists = 1;
constexpr int kNameDuplicate = 2;

// One file of the run. The source entry is looked up again before its
// transfer: a failed request may have released the source catalogue.
struct TransferItem {
  FormatId srcFormat = kNoFormat;
  FormatId dstFormat = kNoFormat;
  std::string srcName;
  fs::FourCC srcType{};
  fs::FourCC srcCreator{};
  std::string outName;  // empty until named
};

struct Run {
  const core::Settings& settings;
  fs::FsRequest& source;
  fs::FsRequest& target;
  bool pcTarget = false;
  std::vector<TransferItem> items;
  std::size_t current = 0;
  std::string location;
};

bool dosCharacter(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("@!#$%&-_").find(c) != std::string_view::npos;
}

void trimTrailingBlanks(std::string& text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
}

// Step 2 of PC naming: a Macintosh name that carries the source format's
// short name in brackets loses it.
std::string withoutSourceSuffix(std::string_view sourceName, FormatId srcFormat) {
  std::string name(sourceName);
  core::trim_blanks(name);
  const std::size_t open = name.rfind('(');
  if (open == std::string::npos) return name;
  if (name.substr(open) != "(" + std::string(shortNameOf(srcFormat)) + ")") return name;
  std::string cut = name.substr(0, open);
  trimTrailingBlanks(cut);
  return cut.empty() ? name : cut;
}

// 0 the name is free, 1 a file of the target folder has it, 2 an earlier file
// of the run has it. Unless quiet or conflicts are the program's to resolve,
// a taken name is shown to the user, who may choose to overwrite.
int checkName(Run& run, std::string_view name, bool quiet) {
  const TransferItem& item = run.items[run.current];
  const bool tell = run.settings.resolveConflicts == 0 && !quiet;
  for (std::size_t i = 0; i < run.current; ++i) {
    const std::string& earlier = run.items[i].outName;
    if (earlier.empty() || !equalsIgnoringAsciiCase(earlier, name)) continue;
    if (tell) showDuplicateName(item.srcName, name);
    return kNameDuplicate;
  }
  const bool exists = run.target.catalogue.find_if([name](const fs::FileEntry& e) {
    return equalsIgnoringAsciiCase(e.name, name);
  }) != nullptr;
  if (!exists) return kNameFree;
  if (!tell) return kNameExists;
  return askOverwrite(item.srcName, name) == kOverwriteReplace ? kNameFree : kNameExists;
}

// A name cut for automatic renaming: the number goes between head and tail,
// and from the tenth try on the head keeps at most headShort characters.
struct RenameParts {
  std::string head;
  std::string tail;
  std::size_t headShort = 0;
};

// REPORT.DOC becomes REPORT1.DOC; an eight-character base loses its last
// character, and two from the tenth try on.
RenameParts pcRenameParts(const std::string& name) {
  RenameParts parts;
  std::size_t i = 0;
  while (i < name.size() && name[i] != '.' && name[i] != ' ' && parts.head.size() < kDosBaseMax)
    parts.head += name[i++];
  if (i < name.size() && name[i] == '.') {
    while (i < name.size() && i < kRenameNameEnd && name[i] != ' ' && parts.tail.size() < kRenameExtensionMax)
      parts.tail += name[i++];
  }
  if (parts.head.size() == kDosBaseMax) parts.head.pop_back();
  parts.headShort = kDosBaseMax - 2;
  return parts;
}

// REPORT.DOC (MacWt) becomes REPORT.DOC1(MacWt).
RenameParts macRenameParts(const std::string& name) {
  RenameParts parts;
  const std::size_t open = name.rfind('(');
  parts.head = name.substr(0, open);
  trimTrailingBlanks(parts.head);
  if (open != std::string::npos) parts.tail = name.substr(open);
  parts.headShort = parts.head.size();
  return parts;
}

// The quiet check of a candidate name: free in the target folder and in the run.
NameIsFree quietCheck(Run& run) {
  return [&run](std::string_view name) { return checkName(run, name, true) == kNameFree; };
}

// The name the current item gets, or none when the user cancelled.
std::optional<std::string> resolveName(Run& run, const std::string& proposed) {
  const core::Settings& s = run.settings;
  const bool automatic = s.defaultNames == 1;
  const bool resolve = s.resolveConflicts == 1;
  // A name with no usable character is the user's to give.
  if (automatic && !proposed.empty()) {
    const int check = checkName(run, proposed, false);
    if (check == kNameFree) return proposed;
    if (check == kNameExists && resolve && s.overwriteFiles == 1) return proposed;
    if (resolve) {
      auto renamed = renameByScheme(proposed, run.pcTarget, quietCheck(run));
      if (renamed) return renamed;
    }
  }
  const NameQuestion question{run.items[run.current].srcName, run.location, proposed};
  return askNewName(question, [&run](std::string_view name) { return checkName(run, name, false); });
}

std::string locationText(const fs::FsRequest& target) {
  const fs::FileEntry* volume = target.path.first();
  if (volume == nullptr) return cformat(core::getString(kOnVolumeText), {""});
  if (target.path.size() == 1) return cformat(core::getString(kOnVolumeText), {volume->name});
  return cformat(core::getString(kIntoDirectoryText), {target.path.last()->name});
}

bool nameItem(Run& run) {
  TransferItem& item = run.items[run.current];
  run.location = locationText(run.target);
  const std::string proposed =
      run.pcTarget ? proposePcName(item.srcName, item.srcType, item.srcCreator, item.srcFormat, item.dstFormat)
                   : proposeMacName(item.srcName, item.srcFormat, item.dstFormat);
  auto name = resolveName(run, proposed);
  if (!name) return false;
  item.outName = std::move(*name);
  return true;
}

// Refused memory is reported and leaves the run without items.
void collectItems(Run& run, const std::vector<std::string>& rows) {
  const TransferFormats formats =
      sourceAndTarget(run.settings.leftFormat, run.settings.rightFormat, run.settings.direction);
  try {
    for (const std::string& row : rows) {
      if (row.empty()) continue;
      const fs::FileEntry* e = findExactName(run.source.catalogue, std::string_view(row).substr(1));
      if (e == nullptr || e->kind != fs::KIND_FILE) continue;
      run.items.push_back({formats.source, formats.target, e->name, e->type, e->creator, {}});
    }
  } catch (const std::bad_alloc&) {
    run.items.clear();
    kit::kit_beep();
    kit::kit_error_box(core::getString(kTooManyFilesText));
  }
}

void reportTranslationError(const TransferItem& item, int error) {
  statusLine(3, logTranslationError(item.srcFormat, error));
  statusLine(2, cformat(core::getString(kTranslationErrorText), {error}));
}

int transferItem(Run& run, const TransferItem& item) {
  showFrom(item.srcName, formatName(item.srcFormat));
  showTo(item.outName, formatName(item.dstFormat));
  statusLineText(1, kInitializingForTransfer);
  for (int line = 2; line <= 4; ++line) statusLineText(line, kBlank);

  fs::FileEntry* source = findExactName(run.source.catalogue, item.srcName);
  int result = core::k_invalid_file;
  if (source != nullptr && source->kind == fs::KIND_FILE)
    result = transferFile({item.srcFormat, item.dstFormat, source, &run.source, &run.target, item.outName});
  else diag::local_error(core::k_invalid_file);

  if (result != 0) reportTranslationError(item, result);
  else statusLineText(2, kCompleted);
  return result;
}

}  // namespace

std::string proposeMacName(std::string_view sourceName, FormatId srcFormat, FormatId dstFormat) {
  std::string name;
  if (isPlainCopy(srcFormat, dstFormat)) {
    name = sourceName;
  } else {
    const std::string_view shortName = shortNameOf(dstFormat);
    const std::size_t room = shortName.size() < kMacNameRoom ? kMacNameRoom - shortName.size() : 0;
    name = std::string(sourceName.substr(0, room)) + " (" + std::string(shortName) + ")";
  }
  name.resize(std::min(name.size(), kMacNameMax));
  std::replace(name.begin(), name.end(), ':', '.');
  return name;
}

std::string proposePcName(std::string_view sourceName, const MacCode& sourceType, const MacCode& sourceCreator,
                          FormatId srcFormat, FormatId dstFormat) {
  const std::string name = withoutSourceSuffix(sourceName, srcFormat);
  std::size_t i = 0;
  std::string base;
  for (; i < name.size() && name[i] != '.' && base.size() < kDosBaseMax; ++i)
    if (dosCharacter(name[i])) base += name[i];
  if (base.empty()) return std::string();
  std::string extension;
  for (; i < name.size() && extension.size() < kDosExtensionMax; ++i)
    if (dosCharacter(name[i])) extension += name[i];
  if (!isPlainCopy(srcFormat, dstFormat)) extension = newPcExtension(dstFormat, sourceType, sourceCreator);
  return extension.empty() ? base : base + "." + extension;
}

std::string translationErrorText(int errorCode, std::string_view errorText, FormatId srcFormat) {
  std::string text(errorText);
  const bool namesFormat = errorCode == 205 || errorCode == 206 || errorCode == 208 || errorCode == 209;
  const std::size_t at = text.find("%s");
  if (namesFormat && at != std::string::npos) text.replace(at, 2, formatName(srcFormat));
  return text;
}

std::optional<std::string> renameByScheme(const std::string& name, bool pcTarget, const NameIsFree& isFree) {
  RenameParts parts = pcTarget ? pcRenameParts(name) : macRenameParts(name);
  for (int n = 1; n <= kRenameTries; ++n) {
    if (n > 9) parts.head.resize(std::min(parts.head.size(), parts.headShort));
    std::string candidate = parts.head + std::to_string(n) + parts.tail;
    if (!pcTarget) candidate.resize(std::min(candidate.size(), kMacNameMax));
    if (isFree(candidate)) return candidate;
  }
  return std::nullopt;
}

int transferFile(const FileTransfer& t) {
  const bool pcToPc = transferFlags().pcToPcMode;
  const bool put = t.sourceFs == &leftRequest();
  const std::int16_t op = pcToPc ? fs::FS_TRANSLATE : (put ? fs::FS_PUT_FILE : fs::FS_GET_FILE);

  fs::TransferDescriptor d;
  d.srcFormat = t.srcFormat;
  d.dstFormat = t.dstFormat;
  d.srcEntry = t.source;
  d.localFs = &leftRequest();
  d.pcKind = static_cast<std::int16_t>(formatPcKind(op == fs::FS_GET_FILE ? t.dstFormat : t.srcFormat));
  if (op == fs::FS_TRANSLATE) {
    d.srcFs = t.sourceFs;
    d.dstFs = t.targetFs;
  }

  auto entry = std::make_unique<fs::FileEntry>();
  entry->kind = fs::KIND_FILE;
  entry->size = t.source->size;
  entry->name = t.outName;
  // The new file lives in the current folder of the side that receives it.
  const fs::FsRequest& receiver = op == fs::FS_GET_FILE ? leftRequest() : *t.targetFs;
  if (receiver.pathTail != nullptr) {
    entry->volume = receiver.pathTail->volume;
    entry->id = receiver.pathTail->id;
  }
  if (op != fs::FS_GET_FILE) {
    const MacFileCodes codes = macCodesFor(t.dstFormat, t.source->name);
    entry->type = codes.type;
    entry->creator = codes.creator;
  }
  d.dstEntry = std::move(entry);

  fs::FsRequest& right = rightRequest();
  right.op = op;
  right.descriptor = &d;
  int result = core::k_not_supported;
  if (const auto& remote = linkCalls().remoteRequest) {
    remote(right);
    result = right.fsError;
  } else {
    diag::local_error(core::k_not_supported);
  }
  right.descriptor = nullptr;
  return result;
}

void install_transfer_screen() {
  fs::transfer_screen() = fs::TransferScreen{
      .status_text = statusLineText,
      .start_progress = startFileProgress,
      .end_progress = endFileProgress,
      .received = reportReceived,
      .sent = reportSent,
      .translating = reportTranslation,
      .plain_copy = isPlainCopy,
  };
}

std::string logTranslationError(FormatId srcFormat, int error) {
  diag::log_line(cformat(core::getString(kTranslationErrorText), {error}), diag::k_log_event);
  const std::string message = translationErrorText(error, diag::error_state().error_Text, srcFormat);
  diag::log_line(message, diag::k_log_detail);
  return message;
}

bool convertAndTransfer(const std::vector<std::string>& sourceRows) {
  const core::Settings& s = core::settings();
  const bool put = s.direction == 1;
  Run run{s, put ? leftRequest() : rightRequest(), put ? rightRequest() : leftRequest(), targetIsPc(), {}, 0, {}};
  collectItems(run, sourceRows);
  if (run.items.empty()) {
    closeConversionStatus();
    return false;
  }
  for (run.current = 0; run.current < run.items.size(); ++run.current) {
    if (!nameItem(run)) {
      closeConversionStatus();
      return false;
    }
  }
  const int n = static_cast<int>(run.items.size());
  int result = 0;
  bool doneChosen = false;
  for (int i = 1; i <= n; ++i) {
    showFileCount(i, n);
    result = transferItem(run, run.items[static_cast<std::size_t>(i - 1)]);
    if (result == 0 || i == n) continue;
    const int answer = askSkipOrDone();
    if (answer == kSkipDoneSkip) {
      result = 0;
      continue;
    }
    doneChosen = answer == kSkipDoneDone;
    break;
  }
  if (doneChosen) closeConversionStatus();
  else markConversionDone();
  return result == 0;
}

}  // namespace cfy::xfer
