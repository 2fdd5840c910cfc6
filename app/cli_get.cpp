// `cfywin get [-r] [--from FORMAT] [--to FORMAT] MACPATH... PCDIR`: files, or folders with
// everything under them, from the Macintosh into a folder of this machine. A file that is
// there whole from an earlier run is skipped, so that a backup cut off continues where it
// stopped.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "app/cli_command.h"
#include "fs/remotefs.h"
#include "platform/dos.h"
#include "xfer/connection.h"
#include "xfer/entry_lookup.h"
#include "xfer/format_catalogue.h"
#include "xfer/transfer_engine.h"
#include "xfer/translator_table.h"

namespace cfy::app::cli {

namespace {

namespace fsys = std::filesystem;

constexpr xfer::FormatId k_binary = 51;
// How deep get -r goes below the folder it was given; a Macintosh's paths stay far above.
constexpr std::size_t k_most_folder_depth = 32;

// A folder under PCDIR: its names below PCDIR (how the drive reaches it, name by name)
// and its host path (how messages name it).
struct PcFolder {
    std::vector<std::string> below;
    fsys::path host;
    [[nodiscard]] PcFolder child(const std::string& name) const {
        PcFolder c{below, host / name};
        c.below.push_back(name);
        return c;
    }
};

struct GetRun {
    const CliArgs& args;
    Formats formats;
    std::vector<std::int32_t> way;  // the Macintosh folders entered on the way down, by id
    std::size_t held = 0;           // entries of the listings kept on the way down
};

// What an earlier run left: in a plain copy a file of the source's size; in MacBinary a
// file whose header names the source file with its data fork's size and holds both forks.
// A translation cannot be told whole, so it is fetched again.
bool already_whole(const GetRun& run, const fs::FileEntry& source, const fs::FileEntry& there, const fsys::path& file) {
    if (there.kind != fs::KIND_FILE || !xfer::isPlainCopy(run.formats.source, run.formats.target)) return false;
    if (xfer::formatPcKind(run.formats.target) != xfer::PcKind::MacBinary) return there.size == source.size;
    const auto header = read_mac_binary_header(file);
    std::error_code error;
    return header && header->name == source.name && header->data_length == static_cast<std::uint32_t>(source.size) &&
           fsys::file_size(file, error) == header->file_bytes();
}

// A plain copy keeps the Macintosh name where this machine takes it as it is (a folder
// always does); otherwise, and in a translation, the name is the transfer engine's DOS
// name with the target's extension.
std::string pc_name(const std::string& mac_name, const fs::FourCC& type, const fs::FourCC& creator,
                    xfer::FormatId source, xfer::FormatId target) {
    if (xfer::isPlainCopy(source, target) && platform::dos_name_ok(mac_name)) return mac_name;
    return xfer::propose_pc_name(mac_name, type, creator, source, target);
}

// Fetches one file into `dir`; what it moved, when it moved it.
std::optional<FileMove> get_file(const GetRun& run, const fs::FileEntry& source, const std::string& label,
                                 const PcFolder& dir, std::vector<std::string>& earlier) {
    const fs::FsRequest& left = xfer::left_request();
    const std::string proposed =
        pc_name(source.name, source.type, source.creator, run.formats.source, run.formats.target);
    if (proposed.empty()) {
        complain(label + ": no PC name can be made of it");
        note_failure(k_invalid_file);
        return std::nullopt;
    }
    const fs::FileEntry* there = fs::findByName(left.catalogue, proposed);
    if (!run.args.force && there != nullptr && already_whole(run, source, *there, dir.host / there->name)) {
        say("skipped " + label + ": " + (dir.host / there->name).string() + " is already there");
        earlier.push_back(proposed);
        return std::nullopt;
    }
    const auto name = free_name(left, earlier, proposed, true, run.args.overwrite, label);
    if (!name) return std::nullopt;
    // Whatever a link leads to, it is not written through, and not replaced either.
    if (platform::dos_is_link(pc_dos_path(dir.below, *name))) {
        complain(label + ": " + (dir.host / *name).string() + " is a link, which is not followed");
        note_failure(core::k_open_failed);
        return std::nullopt;
    }
    fs::FileEntry* entry = xfer::find_exact_name(xfer::right_request().catalogue, source.name);
    if (entry == nullptr) {
        complain(label + ": no longer on the Macintosh");
        note_failure(k_invalid_file);
        return std::nullopt;
    }
    const FileMove move{run.formats.source, run.formats.target, entry, true, *name, label, (dir.host / *name).string()};
    if (move_file(move) != 0) return std::nullopt;
    return move;
}

// The files of one folder, fetched one after another: each is told what the later ones
// will carry, so that its first blocks may be taken on trust and judged by them. A file
// kept while it is still being judged is held here; held files are fetched again,
// confirmed, when the line puts them in doubt or the folder's files end before they are
// judged, and forgotten once they are judged good.
class HeldFiles {
public:
    explicit HeldFiles(std::int64_t bytes_to_fetch) : m_to_fetch(bytes_to_fetch) {}
    HeldFiles(const HeldFiles&) = delete;
    HeldFiles& operator=(const HeldFiles&) = delete;
    ~HeldFiles() { fs::remotefs_more_to_fetch(0); }

    void before(const fs::FileEntry& next) {
        m_to_fetch -= next.size;
        fs::remotefs_more_to_fetch(std::max<std::int64_t>(m_to_fetch, 0));
    }
    void after(const std::optional<FileMove>& moved) {
        if (moved && fs::remotefs_last_fetch_held()) m_held.push_back(*moved);
        switch (fs::remotefs_held_files()) {
        case fs::HeldFiles::none: m_held.clear(); break;
        case fs::HeldFiles::pending: break;
        case fs::HeldFiles::in_doubt: fetch_again(); break;
        }
    }
    // The folder's files have ended: nothing more will judge what is held.
    void end() {
        if (fs::remotefs_held_files() != fs::HeldFiles::none) fetch_again();
        m_held.clear();
    }

private:
    void fetch_again() {
        std::vector<FileMove> held = std::move(m_held);
        m_held.clear();
        fs::remotefs_forget_held();
        fs::remotefs_more_to_fetch(0);
        for (FileMove& move : held) {
            if (!can_go_on()) {
                drop(move);
                continue;
            }
            say(move.source_label + ": fetched again, the line could not vouch for it");
            fs::remotefs_confirm_next_fetch();
            if (move_file(move) != 0) drop(move);
        }
    }
    // A held file that was not fetched again is not left as if it were whole.
    static void drop(const FileMove& move) {
        std::error_code error;
        std::filesystem::remove(move.target_label, error);
        complain(move.source_label + ": " + move.target_label +
                 " removed: the line could not vouch for it; fetch it again");
        note_failure(core::k_fetching_again);
    }

    std::int64_t m_to_fetch;
    std::vector<FileMove> m_held;
};

// Makes the folder, or takes the one an earlier run made; a link of that name is refused
// wherever it leads. False when it cannot be used (noted).
bool make_pc_folder(const PcFolder& folder, const std::string& label) {
    std::vector<std::string> parent = folder.below;
    parent.pop_back();
    const platform::DosFolderMade made = platform::dos_make_folder(pc_dos_path(parent, folder.below.back()));
    if (made.error == platform::k_dos_ok) return true;
    const std::string why = made.link         ? "it is a link, which is not followed"
                            : made.cause != 0 ? std::string(std::strerror(made.cause))
                            : made.error == platform::k_dos_access_denied
                                ? "the name is taken by something that is not a folder"
                                : "DOS error " + std::to_string(made.error);
    complain(label + ": cannot make the folder " + folder.host.string() + ": " + why);
    note_failure(k_invalid_folder);
    return false;
}

// The PC folder for a Macintosh folder of this name in `dir`: a folder already there
// (from an earlier run) is used again unless this run has used its name.
std::optional<PcFolder> folder_name(const std::string& mac_name, const PcFolder& dir, std::vector<std::string>& earlier,
                                    const std::string& label) {
    const std::string proposed = pc_name(mac_name, {}, {}, k_binary, k_binary);
    if (proposed.empty()) {
        complain(label + ": no PC name can be made of it");
        note_failure(k_invalid_folder);
        return std::nullopt;
    }
    const auto usable = [&](std::string_view name) {
        for (const std::string& e : earlier)
            if (fs::same_name(e, name)) return false;
        const fs::FileEntry* there = fs::findByName(xfer::left_request().catalogue, name);
        return there == nullptr || there->kind == fs::KIND_FOLDER;
    };
    std::optional<std::string> name = proposed;
    if (!usable(proposed)) {
        name = xfer::rename_by_scheme(proposed, true, usable);
        if (!name) {
            complain(label + ": " + proposed + " is taken and no other name is free");
            note_failure(k_invalid_folder);
            return std::nullopt;
        }
        say("renamed: " + proposed + " is taken, " + label + " becomes " + *name);
    }
    earlier.push_back(*name);
    PcFolder folder = dir.child(*name);
    if (!make_pc_folder(folder, label)) return std::nullopt;
    return folder;
}

// Whether the walk may go down into a Macintosh folder: not one it is already in (a folder
// that contains itself would lead down for ever), and not deeper than k_most_folder_depth.
bool may_enter(const GetRun& run, const fs::FileEntry& folder, const std::string& label) {
    if (std::find(run.way.begin(), run.way.end(), folder.id) != run.way.end()) {
        complain(label + ": the Macintosh gives it as a folder it is already in (id " + std::to_string(folder.id) +
                 "), which would lead down for ever: not entered");
        note_failure(k_invalid_folder);
        return false;
    }
    if (run.way.size() >= k_most_folder_depth) {
        complain(label + ": more than " + std::to_string(k_most_folder_depth) + " folders deep: not entered");
        note_failure(k_invalid_folder);
        return false;
    }
    return true;
}

// The remote's current folder, whole, into `dir` (which exists): its files, then its
// folders one by one.
void get_tree(GetRun& run, const std::string& label, const PcFolder& dir) {
    if (open_pc_folder(dir.below) != 0) return;
    const std::vector<fs::FileEntry> entries = catalogue_of(xfer::right_request());
    // The listings held on the way down cannot together hold more than one volume does.
    if (run.held + entries.size() > fs::k_most_list_entries) {
        complain(label + ": the folders on the way down list more than " + std::to_string(fs::k_most_list_entries) +
                 " entries, more than a Macintosh volume holds: not fetched");
        note_failure(core::k_bad_response);
        return;
    }
    run.held += entries.size();
    std::vector<std::string> earlier;
    std::int64_t file_bytes = 0;
    for (const fs::FileEntry& e : entries)
        if (e.kind == fs::KIND_FILE) file_bytes += e.size;
    HeldFiles held(file_bytes);
    for (const fs::FileEntry& e : entries) {
        if (!can_go_on()) break;
        if (e.kind != fs::KIND_FILE) continue;
        held.before(e);
        held.after(get_file(run, e, label + ":" + e.name, dir, earlier));
    }
    held.end();
    const std::int32_t here = xfer::right_request().pathTail->id;
    for (const fs::FileEntry& e : entries) {
        if (e.kind != fs::KIND_FOLDER) continue;
        if (!can_go_on() || open_pc_folder(dir.below) != 0) break;
        const std::string sublabel = label + ":" + e.name;
        if (!may_enter(run, e, sublabel)) continue;
        const auto folder = folder_name(e.name, dir, earlier, sublabel);
        if (!folder) continue;
        if (enter_remote_folder(e.id) != 0) break;
        run.way.push_back(e.id);
        get_tree(run, sublabel, *folder);
        run.way.pop_back();
        if (!can_go_on() || enter_remote_folder(here) != 0) break;
    }
    run.held -= entries.size();
}

// One MACPATH: a file, or with -r a folder or a volume.
void get_path(GetRun& run, const std::string& mac_path, const std::vector<std::string>& parts, const PcFolder& pc_dir,
              std::vector<std::string>& earlier) {
    std::vector<std::string> folders = parts;
    if (parts.size() > 1) folders.pop_back();
    if (open_remote_folder(folders) != 0) return;
    const fs::FsRequest& right = xfer::right_request();
    fs::FileEntry named;
    if (parts.size() == 1) {
        named = *right.path.first();
    } else if (const fs::FileEntry* e = fs::findByName(right.catalogue, parts.back())) {
        named = *e;
    } else {
        complain("no file or folder " + mac_path + " on the Macintosh");
        note_failure(k_invalid_file);
        return;
    }
    if (open_pc_folder(pc_dir.below) != 0) return;
    if (named.kind == fs::KIND_FILE) {
        (void)get_file(run, named, mac_path, pc_dir, earlier);
        return;
    }
    if (!run.args.recursive) {
        complain(mac_path + " is a folder: get -r fetches a folder with everything in it");
        note_failure(k_invalid_file);
        return;
    }
    const auto folder = folder_name(named.name, pc_dir, earlier, mac_path);
    if (!folder) return;
    if (named.kind == fs::KIND_FOLDER && enter_remote_folder(named.id) != 0) return;
    run.way.assign(1, xfer::right_request().pathTail->id);
    get_tree(run, mac_path, *folder);
}

int run_get(const CliCommand& command, const CliArgs& args) {
    const fsys::path pc_dir = args.operands.back();
    std::vector<std::vector<std::string>> paths;
    for (std::size_t i = 0; i + 1 < args.operands.size(); ++i) {
        auto parts = split_mac_path(args.operands[i]);
        if (!parts) return usage_error(command, "not a Macintosh path: " + args.operands[i]);
        paths.push_back(std::move(*parts));
    }
    const auto formats = resolve_formats(command, args, true);
    if (!formats) return k_exit_usage;
    std::error_code error;
    // A file in the way is said to be no folder; any other failure with its cause.
    if (!platform::make_host_folders(pc_dir, error) && error != std::errc::file_exists)
        return usage_error(command, "cannot make the folder " + pc_dir.string() + ": " + error.message());
    if (!fsys::is_directory(pc_dir, error)) return usage_error(command, "not a folder: " + pc_dir.string());
    if (const int status = session_begin(command, args)) return status;
    if (session_connect(pc_dir)) {
        GetRun run{args, *formats, {}, 0};
        std::vector<std::string> earlier;
        for (std::size_t i = 0; i < paths.size() && can_go_on(); ++i)
            get_path(run, args.operands[i], paths[i], PcFolder{{}, pc_dir}, earlier);
    }
    return session_end();
}

}  // namespace

const CliCommand k_get_command{
    "get",
    "[-r] [--from FORMAT] [--to FORMAT] MACPATH... PCDIR",
    "fetches files (with -r folders and everything in them) from the Macintosh into PCDIR",
    "  MACPATH              Volume:Folder:Name on the Macintosh; a volume name alone is its root\n"
    "  PCDIR                a folder of this machine (made when missing)\n"
    "  -r, --recursive      fetch folders and everything under them, recreating the folders\n"
    "  --from FORMAT        the format on the Macintosh (a display or short name, any case)\n"
    "  --to FORMAT          the format on the PC; one of the two alone means both\n"
    "                       (default: Binary, a plain copy; --to MacBinary keeps both forks)\n"
    "  --force              fetch files that are already there whole (by default skipped)\n"
    "  --overwrite          replace files of the same name (by default a new name is found)\n",
    k_option_recursive | k_option_formats | k_option_force | k_option_overwrite,
    2,
    0,
    run_get,
};

}  // namespace cfy::app::cli
