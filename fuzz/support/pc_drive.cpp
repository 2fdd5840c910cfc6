/*
 * Builds a small known drive in the scratch folder and compares what a run leaves there with what
 * the program claims. make_pc_drive comes first, and its result is the root handed to the checks.
 * The check functions stop the process through expect, while only_drive_log_and_trace leaves the
 * verdict to its caller.
 */
#include "fuzz/support/pc_drive.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "fuzz/support/fuzz_env.h"
#include "platform/dos.h"

namespace cfy::fuzz {

namespace fsys = std::filesystem;

namespace {

void write_text(const fsys::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

}  // namespace

fsys::path make_pc_drive() {
    const fsys::path pc = fsys::path(scratch_dir()) / "pc";
    std::error_code ignored;
    // Clears what an earlier input left, so that each run starts from the same files.
    fsys::remove_all(pc, ignored);
    fsys::create_directories(pc / "LETTERS");
    write_text(pc / "REPORT.TXT", "The quarterly report.\r\n");
    write_text(pc / "NOTES.TXT", std::string(5000, 'n'));
    write_text(pc / "LETTERS" / "DEAR.TXT", "Dear Sir,\r\n");
    platform::dos_reset();
    platform::dos_set_drives({{3, pc.string(), platform::DriveKind::fixed}});
    return pc;
}

// Keys are relative to `root`, so two snapshots compare directly. Empty folders leave no entry.
Files files_below(const fsys::path& root) {
    Files out;
    for (const auto& e : fsys::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        out[fsys::relative(e.path(), root).string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return out;
}

bool only_drive_log_and_trace(const fsys::path& drive) {
    for (const auto& e : fsys::directory_iterator(scratch_dir())) {
        const std::string name = e.path().filename().string();
        // Paths compare by spelling, so `drive` must be written as make_pc_drive returned it. The
        // rfind at position 0 is a prefix test.
        if (e.path() != drive && name != "CFYWIN.LOG" && name.rfind("Trace", 0) != 0) return false;
    }
    return true;
}

void check_lists(const fs::FsRequest& r, const std::string& which) {
    expect(r.pathTail == nullptr || r.path.contains(r.pathTail), which + ": pathTail is not on the path");
    expect(r.catalogueTail == nullptr || r.catalogue.contains(r.catalogueTail),
           which + ": catalogueTail is not on the catalogue");
}

void check_pc_catalogue(const fs::FsRequest& request, const fsys::path& drive) {
    fsys::path folder = drive;
    // Folder entries are joined in list order: with LETTERS on the path, DEAR.TXT is looked for at
    // LETTERS/DEAR.TXT below the drive. Entries of other kinds are passed over.
    for (const fs::FileEntry& e : request.path)
        if (e.kind == fs::KIND_FOLDER) folder /= e.name;
    for (const fs::FileEntry& e : request.catalogue)
        if (e.kind == fs::KIND_FILE)
            expect(fsys::exists(folder / e.name), "a PC catalogue lists a file that is not there");
}

}  // namespace cfy::fuzz
