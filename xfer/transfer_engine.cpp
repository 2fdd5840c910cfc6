/*
 * Runs a conversion in three passes over one Run: the selected rows become items, every item gets
 * its target name, then the files are moved one by one. Because naming is finished before the
 * first transfer, a cancelled prompt leaves nothing moved. A name starts as a proposal, is checked
 * against earlier items and the target catalogue, and on a clash is renamed automatically or put
 * to the user. Each transfer hangs a descriptor on the right request, whichever side the file
 * comes from, and a failure is logged and shown.
 */
#include "xfer/transfer_engine.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>

#include "core/errors.h"
#include "core/settings.h"
#include "core/texts.h"
#include "diag/errors.h"
#include "diag/log.h"
#include "fs/fsutil.h"
#include "fs/transfer_screen.h"
#include "platform/cformat.h"
#include "xfer/ascii_case.h"
#include "xfer/connection.h"
#include "xfer/conversion_status.h"
#include "xfer/duplicate_notice.h"
#include "xfer/entry_lookup.h"
#include "xfer/format_catalogue.h"
#include "xfer/name_limits.h"
#include "xfer/name_prompt.h"
#include "xfer/new_file_codes.h"
#include "xfer/overwrite_prompt.h"
#include "xfer/skip_done_prompt.h"
#include "xfer/transfer_flags.h"
#include "xfer/translator_table.h"

namespace cfy::xfer {

namespace {

constexpr int k_on_volume_text = 1409;
constexpr int k_into_directory_text = 1410;
constexpr int k_translation_error_text = 1418;
constexpr int k_too_many_files_text = 1420;
// Status texts by their number above 1400.
constexpr int k_initializing_for_transfer = 17;
constexpr int k_completed = 19;
constexpr int k_blank = 24;

constexpr std::size_t k_mac_name_room = 28;        // the name before " (short name)"
constexpr std::size_t k_rename_extension_max = 4;  // with its "."
// Eight base characters, the dot and three more: pc_rename_parts takes no extension character at
// or past this index.
constexpr std::size_t k_rename_name_end = 12;
constexpr int k_rename_tries = 99;

// One file of the run. The source entry is looked up again before its
// transfer: a failed request may have released the source catalogue.
struct TransferItem {
    FormatId srcFormat = k_no_format;
    FormatId dstFormat = k_no_format;
    std::string src_name;
    fs::FourCC src_type{};
    fs::FourCC src_creator{};
    std::string outName;  // empty until named
};

// The state of one run. The settings and both requests are references to shared objects, so
// nothing here is a snapshot of a catalogue. The index current marks the item being named and
// tells check_name which names are already settled.
struct Run {
    const core::Settings& settings;
    fs::FsRequest& source;
    fs::FsRequest& target;
    bool pc_target = false;
    std::vector<TransferItem> items;
    std::size_t current = 0;
    std::string location;
};

// Neither the dot nor the blank passes, so the PC naming loops drop them from both base and
// extension.
bool dos_character(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("@!#$%&-_").find(c) != std::string_view::npos;
}

void trim_trailing_blanks(std::string& text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
}

// Step 2 of PC naming: a Macintosh name that carries the source format's
// short name in brackets loses it.
std::string without_source_suffix(std::string_view source_name, FormatId srcFormat) {
    std::string name(source_name);
    core::trim_blanks(name);
    const std::size_t open = name.rfind('(');
    if (open == std::string::npos) return name;
    // Only a bracket that ends the name counts: with the short name MacWt, "Letter (MacWt)"
    // becomes "Letter", while "Letter (MacWt) 2" and "Letter (old)" stay whole.
    if (name.substr(open) != "(" + std::string(shortNameOf(srcFormat)) + ")") return name;
    std::string cut = name.substr(0, open);
    trim_trailing_blanks(cut);
    // A name made of nothing but the bracket keeps it, so that there is still something to build a
    // base from.
    return cut.empty() ? name : cut;
}

// Whether the name is free. Unless quiet or conflicts are the program's to
// resolve, a taken name is shown to the user, who may choose to overwrite.
NameState check_name(Run& run, std::string_view name, bool quiet) {
    const TransferItem& item = run.items[run.current];
    const bool tell = !run.settings.resolveConflicts && !quiet;
    // Items after current have no names yet, so only the earlier ones are compared.
    for (std::size_t i = 0; i < run.current; ++i) {
        const std::string& earlier = run.items[i].outName;
        if (earlier.empty() || !equals_ignoring_ascii_case(earlier, name)) continue;
        if (tell) showDuplicateName(item.src_name, name);
        return NameState::duplicate;
    }
    const bool exists = run.target.catalogue.find_if([name](const fs::FileEntry& e) {
        return equals_ignoring_ascii_case(e.name, name);
    }) != nullptr;
    if (!exists) return NameState::free;
    if (!tell) return NameState::exists;
    // Consent to overwrite is reported as a free name, so the callers need no separate case for
    // it.
    return askOverwrite(item.src_name, name) == k_overwrite_replace ? NameState::free : NameState::exists;
}

// A name cut for automatic renaming: the number goes between head and tail,
// and from the tenth try on the head keeps at most head_short characters.
struct RenameParts {
    std::string head;
    std::string tail;
    std::size_t head_short = 0;
};

// REPORT.DOC becomes REPORT1.DOC; an eight-character base loses its last
// character, and two from the tenth try on.
RenameParts pc_rename_parts(const std::string& name) {
    RenameParts parts;
    std::size_t i = 0;
    while (i < name.size() && name[i] != '.' && name[i] != ' ' && parts.head.size() < k_dos_base_max)
        parts.head += name[i++];
    if (i < name.size() && name[i] == '.') {
        // The dot counts towards the four characters: "A.HTML" gives the tail ".HTM".
        while (i < name.size() && i < k_rename_name_end && name[i] != ' ' && parts.tail.size() < k_rename_extension_max)
            parts.tail += name[i++];
    }
    // Makes room for a one-digit number: INVOICES.DOC has the head INVOICE and becomes
    // INVOICE1.DOC. Shorter bases already have that room.
    if (parts.head.size() == k_dos_base_max) parts.head.pop_back();
    parts.head_short = k_dos_base_max - 2;
    return parts;
}

// REPORT.DOC (MacWt) becomes REPORT.DOC1(MacWt).
RenameParts mac_rename_parts(const std::string& name) {
    RenameParts parts;
    // Without a bracket open is npos, so the head is the whole name and the tail stays empty.
    const std::size_t open = name.rfind('(');
    parts.head = name.substr(0, open);
    trim_trailing_blanks(parts.head);
    if (open != std::string::npos) parts.tail = name.substr(open);
    parts.head_short = parts.head.size();
    return parts;
}

// The quiet check of a candidate name: free in the target folder and in the run.
NameIsFree quiet_check(Run& run) {
    // The returned check holds run by reference and must not outlive it.
    return [&run](std::string_view name) { return check_name(run, name, true) == NameState::free; };
}

// The name the current item gets, or none when the user cancelled.
std::optional<std::string> resolve_name(Run& run, const std::string& proposed) {
    const core::Settings& s = run.settings;
    const bool automatic = s.defaultNames;
    const bool resolve = s.resolveConflicts;
    // A name with no usable character is the user's to give.
    if (automatic && !proposed.empty()) {
        // When conflicts are left to the user, this call already shows the clash, and control then
        // falls through to the name question below.
        const NameState check = check_name(run, proposed, false);
        if (check == NameState::free) return proposed;
        // The overwrite setting covers files already in the target folder. A duplicate is not let
        // through here, because the second file would replace one from the same run.
        if (check == NameState::exists && resolve && s.overwriteFiles) return proposed;
        if (resolve) {
            // Candidates are checked quietly, so trying up to 99 of them raises no prompt. If all
            // are taken, the user is asked after all.
            auto renamed = rename_by_scheme(proposed, run.pc_target, quiet_check(run));
            if (renamed) return renamed;
        }
    }
    const NameQuestion question{run.items[run.current].src_name, run.location, proposed};
    return askNewName(question, [&run](std::string_view name) { return check_name(run, name, false); });
}

// A path of one entry is the volume itself; a deeper one is described by its last folder alone. An
// empty path gives the volume text with no name in it.
std::string location_text(const fs::FsRequest& target) {
    const fs::FileEntry* volume = target.path.first();
    if (volume == nullptr) return cformat(core::getString(k_on_volume_text), {""});
    if (target.path.size() == 1) return cformat(core::getString(k_on_volume_text), {volume->name});
    return cformat(core::getString(k_into_directory_text), {target.path.last()->name});
}

// Names the item at run.current, which the caller sets first. False means that the user cancelled,
// and outName then stays empty.
bool name_item(Run& run) {
    TransferItem& item = run.items[run.current];
    run.location = location_text(run.target);
    const std::string proposed =
        run.pc_target ? propose_pc_name(item.src_name, item.src_type, item.src_creator, item.srcFormat, item.dstFormat)
                      : propose_mac_name(item.src_name, item.srcFormat, item.dstFormat);
    auto name = resolve_name(run, proposed);
    if (!name) return false;
    item.outName = std::move(*name);
    return true;
}

// Refused memory is reported and leaves the run without items.
void collect_items(Run& run, const std::vector<std::string>& rows) {
    const TransferFormats formats =
        source_and_target(run.settings.leftFormat, run.settings.rightFormat, core::code(run.settings.direction));
    try {
        for (const std::string& row : rows) {
            // The substr(1) below, which drops the leading blank, would throw on an empty row.
            if (row.empty()) continue;
            const fs::FileEntry* e = find_exact_name(run.source.catalogue, std::string_view(row).substr(1));
            // Rows that match no source entry, or match something other than a file, are left out
            // without a message.
            if (e == nullptr || e->kind != fs::KIND_FILE) continue;
            run.items.push_back({formats.source, formats.target, e->name, e->type, e->creator, {}});
        }
    } catch (const std::bad_alloc&) {
        // A partly filled list is dropped whole, so convertAndTransfer finds no items and moves
        // nothing.
        run.items.clear();
        kit::kit_beep();
        kit::kit_error_box(core::getString(k_too_many_files_text));
    }
}

void report_translation_error(const TransferItem& item, int error) {
    statusLine(3, log_translation_error(item.srcFormat, error));
    statusLine(2, cformat(core::getString(k_translation_error_text), {error}));
}

int transfer_item(Run& run, const TransferItem& item) {
    showFrom(item.src_name, formatName(item.srcFormat));
    showTo(item.outName, formatName(item.dstFormat));
    statusLineText(1, k_initializing_for_transfer);
    for (int line = 2; line <= 4; ++line) statusLineText(line, k_blank);

    fs::FileEntry* source = find_exact_name(run.source.catalogue, item.src_name);
    // This result stands when the entry is gone or is no longer a file. No request is made then,
    // and the failure is reported like any other.
    int result = core::k_invalid_file;
    if (source != nullptr && source->kind == fs::KIND_FILE)
        result = transfer_file({item.srcFormat, item.dstFormat, source, &run.source, &run.target, item.outName});
    else diag::local_error(core::k_invalid_file);

    if (result != 0) report_translation_error(item, result);
    else statusLineText(2, k_completed);
    return result;
}

}  // namespace

std::string propose_mac_name(std::string_view source_name, FormatId srcFormat, FormatId dstFormat) {
    std::string name;
    if (isPlainCopy(srcFormat, dstFormat)) {
        name = source_name;
    } else {
        const std::string_view shortName = shortNameOf(dstFormat);
        // The blank, the two brackets and the short name must fit in 31 characters: a short name
        // of 5 leaves 28 - 5 = 23 for the source name, and 23 + 2 + 5 + 1 = 31. The test keeps the
        // unsigned subtraction from wrapping.
        const std::size_t room = shortName.size() < k_mac_name_room ? k_mac_name_room - shortName.size() : 0;
        name = std::string(source_name.substr(0, room)) + " (" + std::string(shortName) + ")";
    }
    name.resize(std::min(name.size(), k_mac_name_max));
    // The colon separates folders in classic Macintosh paths, so a file name cannot contain one.
    std::replace(name.begin(), name.end(), ':', '.');
    return name;
}

std::string propose_pc_name(std::string_view source_name, const MacCode& source_type, const MacCode& source_creator,
                            FormatId srcFormat, FormatId dstFormat) {
    const std::string name = without_source_suffix(source_name, srcFormat);
    std::size_t i = 0;
    std::string base;
    // Unusable characters are skipped without using up room: "My File.txt" gives the base "MyFile"
    // and stops at the dot.
    for (; i < name.size() && name[i] != '.' && base.size() < k_dos_base_max; ++i)
        if (dos_character(name[i])) base += name[i];
    if (base.empty()) return std::string();
    std::string extension;
    // Carries on where the base stopped; in the example the dot is dropped and "txt" remains. This
    // extension survives only in a plain copy, otherwise the target format's replaces it, even
    // when that one is empty.
    for (; i < name.size() && extension.size() < k_dos_extension_max; ++i)
        if (dos_character(name[i])) extension += name[i];
    if (!isPlainCopy(srcFormat, dstFormat)) extension = new_pc_extension(dstFormat, source_type, source_creator);
    return extension.empty() ? base : base + "." + extension;
}

std::string translation_error_text(int error_code, std::string_view error_text, FormatId srcFormat) {
    std::string text(error_text);
    const bool names_format = core::text_names_source_format(error_code);
    const std::size_t at = text.find("%s");
    // Replaces the two characters directly instead of using cformat, so any other percent sign in
    // the text stays as it is.
    if (names_format && at != std::string::npos) text.replace(at, 2, formatName(srcFormat));
    return text;
}

std::optional<std::string> rename_by_scheme(const std::string& name, bool pc_target, const NameIsFree& is_free) {
    RenameParts parts = pc_target ? pc_rename_parts(name) : mac_rename_parts(name);
    for (int n = 1; n <= k_rename_tries; ++n) {
        // The cut can only shrink the head and lasts for the remaining tries: INVOICE1 to INVOICE9
        // are followed by INVOIC10, which is again eight characters long.
        if (n > 9) parts.head.resize(std::min(parts.head.size(), parts.head_short));
        std::string candidate = parts.head + std::to_string(n) + parts.tail;
        if (!pc_target) candidate.resize(std::min(candidate.size(), k_mac_name_max));
        if (is_free(candidate)) return candidate;
    }
    return std::nullopt;
}

int transfer_file(const FileTransfer& t) {
    const bool pc_to_pc = transfer_flags().pcToPcMode;
    // The request's address tells the direction, so a put needs source_fs to be left_request()
    // itself, not a copy.
    const bool put = t.source_fs == &left_request();
    const std::int16_t op = pc_to_pc ? fs::FS_TRANSLATE : (put ? fs::FS_PUT_FILE : fs::FS_GET_FILE);

    fs::TransferDescriptor d;
    d.srcFormat = t.srcFormat;
    d.dstFormat = t.dstFormat;
    d.srcEntry = t.source;
    d.localFs = &left_request();
    // Describes the file on the PC: the new one for a get, the source for a put. A translation
    // also goes by its source.
    d.pcKind = static_cast<std::int16_t>(formatPcKind(op == fs::FS_GET_FILE ? t.dstFormat : t.srcFormat));
    if (op == fs::FS_TRANSLATE) {
        d.srcFs = t.source_fs;
        d.dstFs = t.target_fs;
    }

    auto entry = std::make_unique<fs::FileEntry>();
    entry->kind = fs::KIND_FILE;
    entry->size = t.source->size;
    entry->name = t.outName;
    // The new file lives in the current folder of the side that receives it.
    const fs::FsRequest& receiver = op == fs::FS_GET_FILE ? left_request() : *t.target_fs;
    // Without a path tail the entry keeps its default volume and id.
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

    fs::FsRequest& right = right_request();
    right.op = op;
    right.descriptor = &d;
    // The answer when no remote link is installed; otherwise the request's fsError takes its
    // place.
    int result = core::k_not_supported;
    if (const auto& remote = link_calls().remote_request) {
        remote(right);
        result = right.fsError;
    } else {
        diag::local_error(core::k_not_supported);
    }
    // The descriptor is a local variable, so the shared request must drop its address before this
    // function returns.
    right.descriptor = nullptr;
    return result;
}

void install_transfer_screen() {
    // Assigns the whole structure, so hooks set earlier are replaced, not merged.
    fs::transfer_screen() = fs::TransferScreen{
        .status_text = statusLineText,
        .start_progress = start_file_progress,
        .end_progress = end_file_progress,
        .received = reportReceived,
        .sent = reportSent,
        .translating = reportTranslation,
        .plain_copy = isPlainCopy,
    };
}

std::string log_translation_error(FormatId srcFormat, int error) {
    diag::log_line(cformat(core::getString(k_translation_error_text), {error}), diag::k_log_event);
    // The text comes from the shared error state, not from the caller, so this belongs directly
    // after the failed transfer.
    const std::string message = translation_error_text(error, diag::error_state().error_Text, srcFormat);
    diag::log_line(message, diag::k_log_detail);
    return message;
}

bool convertAndTransfer(const std::vector<std::string>& source_rows) {
    const core::Settings& s = core::settings();
    const bool put = s.direction == core::Direction::left_to_right;
    // The direction setting picks the two requests, while target_is_pc also counts the PC-to-PC
    // view. PC naming rules can therefore apply to a left-to-right run.
    Run run{s, put ? left_request() : right_request(), put ? right_request() : left_request(), target_is_pc(), {}, 0,
            {}};
    collect_items(run, source_rows);
    if (run.items.empty()) {
        closeConversionStatus();
        return false;
    }
    // The loop counts with run.current itself because name_item and the checks below it read the
    // item from there.
    for (run.current = 0; run.current < run.items.size(); ++run.current) {
        if (!name_item(run)) {
            closeConversionStatus();
            return false;
        }
    }
    const int n = static_cast<int>(run.items.size());
    int result = 0;
    bool done_chosen = false;
    for (int i = 1; i <= n; ++i) {
        showFileCount(i, n);
        result = transfer_item(run, run.items[static_cast<std::size_t>(i - 1)]);
        // The last file gets no question, so its failure stays in result and the run returns
        // false.
        if (result == 0 || i == n) continue;
        const int answer = askSkipOrDone();
        if (answer == k_skip_done_skip) {
            // Clears the error, so a skipped file does not by itself make the run fail.
            result = 0;
            continue;
        }
        // Any answer other than skip ends the run with the error kept in result. Only Done closes
        // the screen; otherwise it stays and is marked done.
        done_chosen = answer == k_skip_done_done;
        break;
    }
    if (done_chosen) closeConversionStatus();
    else markConversionDone();
    return result == 0;
}

}  // namespace cfy::xfer
