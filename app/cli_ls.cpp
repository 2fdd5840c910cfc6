// `cfywin ls [MACPATH]`: the remote's volumes, or the entries of a folder (or one file).
#include <cstdio>
#include <string>

#include "app/cli_command.h"
#include "platform/safe_text.h"
#include "xfer/connection.h"

namespace cfy::app::cli {

namespace {

// The four bytes come from the Macintosh and can hold anything, so they pass through safe_text
// before they are printed.
std::string code_text(const fs::FourCC& code) { return platform::safe_text(std::string(code.begin(), code.end())); }

// A kind that is neither volume nor folder reads as "file", but print_entry shows type and creator
// only for KIND_FILE itself.
const char* kind_text(std::int16_t kind) {
    switch (kind) {
    case fs::KIND_VOLUME: return "volume";
    case fs::KIND_FOLDER: return "folder";
    default: return "file";
    }
}

// Kind, size (a volume's free bytes), type and creator, name.
void print_entry(const fs::FileEntry& e) {
    const bool file = e.kind == fs::KIND_FILE;
    // The strings made here live until printf returns, so their c_str() pointers hold for the
    // whole call.
    std::printf("%-6s %10ld %4s %4s %s\n", kind_text(e.kind), static_cast<long>(e.size),
                file ? code_text(e.type).c_str() : "-", file ? code_text(e.creator).c_str() : "-",
                platform::safe_text(e.name).c_str());
}

void list(const std::vector<std::string>& parts) {
    // The last part may be a file of its folder rather than a folder.
    std::vector<std::string> folders = parts;
    std::string file;
    // "Disk:Docs:Note" opens Disk:Docs and then looks for Note in it; "Disk" alone leaves file
    // empty, and the volume's root is listed.
    if (parts.size() > 1) {
        file = folders.back();
        folders.pop_back();
    }
    if (open_remote_folder(folders) != 0) return;
    const fs::FileEntry* named = file.empty() ? nullptr : fs::findByName(xfer::right_request().catalogue, file);
    if (named != nullptr && named->kind == fs::KIND_FOLDER) {
        // The id is handed over before the request fills the catalogue anew; named pointed into
        // the old one, so it is cleared, which also selects the listing below.
        if (enter_remote_folder(named->id) != 0) return;
        named = nullptr;
    } else if (!file.empty() && named == nullptr) {
        complain("no file or folder " + file + " on the Macintosh");
        note_failure(k_invalid_file);
        return;
    }
    if (named != nullptr) {
        print_entry(*named);
        return;
    }
    for (const fs::FileEntry& e : catalogue_of(xfer::right_request())) print_entry(e);
}

int run_ls(const CliCommand& command, const CliArgs& args) {
    std::optional<std::vector<std::string>> parts;
    if (!args.operands.empty()) {
        // The path is checked before the session begins, so a mistyped one costs no connection.
        parts = split_mac_path(args.operands[0]);
        if (!parts) return usage_error(command, "not a Macintosh path: " + args.operands[0]);
    }
    if (const int status = session_begin(command, args)) return status;
    if (session_connect(".")) {
        if (!parts) {
            for (const fs::FileEntry& volume : remote_volumes()) print_entry(volume);
        } else {
            list(*parts);
        }
        // The listing goes out before session_end can write its own message to standard error.
        std::fflush(stdout);
    }
    // This runs after a failed connect too, because session_begin has already installed hooks that
    // must come out.
    return session_end();
}

}  // namespace

const CliCommand k_ls_command{
    "ls",
    "[MACPATH]",
    "lists the Macintosh's volumes, or a folder's entries: kind, size, type, creator, name",
    "  MACPATH              Volume:Folder:Name on the Macintosh; a volume name alone is its root\n",
    0,
    0,
    1,
    run_ls,
};

}  // namespace cfy::app::cli
