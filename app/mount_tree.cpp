/*
 * Presents the volumes, folders and files of a remote Macintosh as a tree of numbered nodes, with
 * operations that return 0 or an errno value. Listings come from the remote's catalogue and are
 * held in the nodes for a time; file contents are fetched whole into a cache folder and read or
 * written there. The remote has one current folder, shared by all operations, so go_to must bring
 * it to the right place before a catalogue is read or a file is transferred. A changed copy goes
 * back when its handle is flushed, or at release if it was made or emptied and not yet stored.
 */
#include "app/mount_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "app/cli_command.h"
#include "fs/remotefs.h"
#include "platform/clock.h"
#include "xfer/connection.h"
#include "xfer/entry_lookup.h"
#include "xfer/new_file_codes.h"
#include "xfer/transfer_engine.h"

namespace cfy::app::mount {

namespace {

namespace fsys = std::filesystem;

// The formats handed to transfer_file: k_binary for the contents that are read and written,
// k_mac_binary only to get at the finder flags, dates and resource fork.
constexpr std::int16_t k_binary = 51;
constexpr std::int16_t k_mac_binary = 53;
// Bounds the steps of walk_to_volume, so that a volume the remote no longer has ends in ENOENT and
// not in an endless round.
constexpr int k_most_volumes = 64;
constexpr std::size_t k_header_bytes = 128;
constexpr std::size_t k_header_name_max = 63;
// The most an extended attribute of this machine holds.
constexpr std::size_t k_attribute_max = 65536;
// Macintosh dates count seconds from 1904, this machine's from 1970: 66 years with 17 leap days
// are 24107 days of 86400 seconds.
constexpr std::int64_t k_seconds_1904_to_1970 = 2082844800;

// The type and creator are answered from the node; the finder flags and resource fork may need a
// transfer first.
constexpr std::string_view k_type = "user.mac.type";
constexpr std::string_view k_creator = "user.mac.creator";
constexpr std::string_view k_finder_flags = "user.mac.finderflags";
constexpr std::string_view k_resource = "user.mac.resource";

std::int64_t now_ms() { return platform::clock().now_ms(); }

// The name alone is not enough, since two disks may share one.
bool same_volume(const fs::FileEntry& a, const fs::FileEntry& b) {
    return a.volume == b.volume && a.id == b.id && a.name == b.name;
}

// The high byte comes first: 00 00 01 02 gives 258.
std::uint32_t get32(const std::uint8_t* b) {
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

// A Macintosh name for a message: control characters, which could move a terminal's
// cursor or change its colours, as "?".
std::string printable(std::string_view name) {
    // Works on a copy for the message only; the node keeps its name as it was.
    std::string text(name);
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return text;
}

std::string code_bytes(const fs::FourCC& code) { return {code.begin(), code.end()}; }

// A name this machine can take for an entry: no 0 byte, not "." or "..", not empty.
std::string usable_name(std::string_view mac_name) {
    // The slashes are already colons after shown_name, so the result is one path component. A file
    // named ".." is shown as "_..", and an empty name as "_".
    std::string name = shown_name(mac_name);
    std::replace(name.begin(), name.end(), '\0', '?');
    if (name.empty() || name == "." || name == "..") name = "_" + name;
    return name;
}

// Goes on after a short read. The end of the file before count bytes counts as failure, while a
// count of 0 succeeds without reading, as for a file with an empty resource fork.
bool read_all_at(int fd, std::uint8_t* out, std::size_t count, off_t at) {
    while (count > 0) {
        const ssize_t n = ::pread(fd, out, count, at);
        if (n <= 0) return false;
        out += n;
        count -= static_cast<std::size_t>(n);
        at += n;
    }
    return true;
}

// The finder flags, dates and resource fork of a MacBinary file; nothing when its header
// is not one.
std::optional<FileDetails> read_details(const fsys::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::uint8_t h[k_header_bytes] = {};
    std::optional<FileDetails> details;
    // A header is accepted only with bytes 0 and 74 zero and a name length from 1 to 63 in byte 1.
    if (read_all_at(fd, h, sizeof h, 0) && h[0] == 0 && h[74] == 0 && h[1] >= 1 && h[1] <= k_header_name_max) {
        FileDetails d;
        // The flags lie apart in the header: the high byte at 73, the low byte at 101.
        d.finder_flags = static_cast<std::uint16_t>(h[73] << 8 | h[101]);
        d.created = static_cast<std::int64_t>(get32(h + 91)) - k_seconds_1904_to_1970;
        d.modified = static_cast<std::int64_t>(get32(h + 95)) - k_seconds_1904_to_1970;
        const std::uint64_t data = get32(h + 83);
        const std::uint64_t resource = get32(h + 87);
        // One byte more than an attribute may hold is enough for attribute to see that the fork is
        // too big, and the length in the header cannot make the buffer grow past 65537 bytes.
        d.resource.resize(std::min<std::uint64_t>(resource, k_attribute_max + 1));
        // The data fork is padded to a multiple of 128, and the resource fork follows it. With 200
        // data bytes the padded length is 256, so the resource fork starts at 128 + 256 = 384.
        const off_t at = static_cast<off_t>(k_header_bytes + (data + 127) / 128 * 128);
        if (read_all_at(fd, reinterpret_cast<std::uint8_t*>(d.resource.data()), d.resource.size(), at))
            details = std::move(d);
    }
    ::close(fd);
    return details;
}

}  // namespace

// A Macintosh name may contain "/", which separates paths here, but not ":", so the two can change
// places: "a/b" is shown as "a:b".
std::string shown_name(std::string_view mac_name) {
    std::string name(mac_name);
    std::replace(name.begin(), name.end(), '/', ':');
    return name;
}

// Undoes only the exchange of "/" and ":". The "_" and "?" of usable_name and a name changed for a
// clash cannot be turned back, which is why a node keeps mac_name beside shown.
std::string mac_name_of(std::string_view shown) {
    std::string name(shown);
    std::replace(name.begin(), name.end(), ':', '/');
    return name;
}

// The local file lives as long as its CachedFile: the last handle that shares it closes and
// removes it.
CachedFile::~CachedFile() {
    if (fd >= 0) ::close(fd);
    std::error_code ignored;
    fsys::remove(path, ignored);
}

MacTree::MacTree(fsys::path cache_dir, std::int64_t mounted_at)
    : m_cache_dir(std::move(cache_dir)), m_mounted_at(mounted_at) {
    // The root is made a folder by hand because no listing ever supplies its entry, and
    // folder_node has to accept it.
    Node& root = m_nodes[k_root];
    root.entry.kind = fs::KIND_FOLDER;
}

MacTree::~MacTree() { drop_cache(); }

void MacTree::drop_cache() {
    // The handles go first, so that their copies close and remove their own files; the loop then
    // takes what is left in the folder.
    m_handles.clear();
    std::error_code ignored;
    for (const auto& e : fsys::directory_iterator(m_cache_dir, ignored)) fsys::remove(e.path(), ignored);
}

Node* MacTree::find(NodeId id) {
    const auto it = m_nodes.find(id);
    return it == m_nodes.end() ? nullptr : &it->second;
}

// Null for an unknown id, for a file and for a folder that has gone from its parent's listing.
Node* MacTree::folder_node(NodeId id) {
    Node* node = find(id);
    return node != nullptr && node->entry.kind != fs::KIND_FILE && !node->gone ? node : nullptr;
}

// A name keeps its id for as long as the tree lives, even if it vanishes from a listing and
// returns, so ids already given out stay valid. The number is used up only when the name is new.
NodeId MacTree::child_id(NodeId parent, const std::string& key) {
    const auto [it, added] = m_by_name.try_emplace({parent, key}, m_next_node);
    if (added) {
        ++m_next_node;
        Node& node = m_nodes[it->second];
        node.parent = parent;
        // A volume's key carries a 0 byte and the volume number after the name, and only the part
        // before it is the name. A key without a 0 byte is taken whole.
        node.mac_name = key.substr(0, key.find('\0'));
    }
    return it->second;
}

// The volume and the folders down to `folder`, the volume first; empty for the root.
std::vector<NodeId> MacTree::chain_of(NodeId folder) {
    std::vector<NodeId> chain;
    for (NodeId id = folder; id != k_root && id != 0; id = m_nodes[id].parent) chain.push_back(id);
    std::reverse(chain.begin(), chain.end());
    return chain;
}

// Turns a transfer or file-system code into what a caller of the tree understands; a code with no
// closer match becomes EIO.
int MacTree::line_error(int code) const {
    if (code == core::k_invalid_file || code == core::k_invalid_folder) return ENOENT;
    return code == core::k_cancelled ? EINTR : EIO;
}

// A line that failed or was released is brought up again for the request that needs it.
int MacTree::ensure_line() {
    // Asked first, so that an interrupted run does not open the connection again.
    if (cli::interrupted()) return EINTR;
    const fs::RemoteFsState& remote = fs::remotefs_state();
    if (remote.line_up && remote.linkError == 0) return 0;
    if (xfer::open_connection()) return 0;
    cli::complain("mount: cannot reach the Macintosh again (error " + std::to_string(xfer::right_request().fsError) +
                  ")");
    return EIO;
}

// Steps the remote from volume to volume until the first entry of its path is the wanted one. If
// it then stands deeper inside that volume, it is sent back to the top.
int MacTree::walk_to_volume(const fs::FileEntry& volume) {
    fs::FsRequest& right = xfer::right_request();
    for (int i = 0; i < k_most_volumes; ++i) {
        if (!right.path.empty() && same_volume(*right.path.first(), volume)) {
            if (right.path.size() == 1) return 0;
            const int error = cli::enter_remote_folder(volume.id);
            return error == 0 ? 0 : line_error(error);
        }
        right.op = fs::FS_NEXT_VOLUME;
        if (!xfer::runRightRequest()) return line_error(right.fsError);
    }
    return ENOENT;
}

// Makes `folder` the remote's current folder; with `refresh` its catalogue is fresh after.
int MacTree::go_to(NodeId folder, bool refresh) {
    const std::vector<NodeId> chain = chain_of(folder);
    // The root is no folder of the remote, so there is nowhere to go and the line is not touched.
    if (chain.empty()) return 0;
    if (const int error = ensure_line()) return error;
    fs::FsRequest& right = xfer::right_request();
    bool fresh = false;
    if (right.path.empty() || !same_volume(*right.path.first(), m_nodes[chain[0]].entry)) {
        if (const int error = walk_to_volume(m_nodes[chain[0]].entry)) return error;
        fresh = true;
    }
    // Collected only now because walk_to_volume may have changed the path these pointers lead
    // into.
    std::vector<const fs::FileEntry*> path;
    for (const fs::FileEntry& e : right.path) path.push_back(&e);
    // Starts at 1 because the volume already matches. With the remote in V, A, B and the goal V,
    // A, C, common ends at 2: A is entered again to leave B, then C. With the remote in V, A, only
    // C is entered.
    std::size_t common = 1;
    while (common < chain.size() && common < path.size() && path[common]->id == m_nodes[chain[common]].entry.id)
        ++common;
    const bool there = common == chain.size() && path.size() == common;
    // Entering the last common folder again either climbs out of a deeper one or, when already at
    // the goal, fetches its catalogue anew. A walk that has just been made spares the second case.
    if (path.size() != common || (there && refresh && !fresh)) {
        if (const int error = cli::enter_remote_folder(m_nodes[chain[common - 1]].entry.id)) return line_error(error);
    }
    for (std::size_t i = common; i < chain.size(); ++i)
        if (const int error = cli::enter_remote_folder(m_nodes[chain[i]].entry.id)) return line_error(error);
    // The size of a volume's entry is what free_space reports, so each move brings it up to date.
    if (!right.path.empty()) m_nodes[chain[0]].entry.size = right.path.first()->size;
    return 0;
}

void MacTree::take_listing(NodeId folder, const std::vector<fs::FileEntry>& entries) {
    std::vector<NodeId> children;
    std::vector<std::string> taken;
    // Every old child is marked gone first; those that the new entries name are brought back
    // below.
    for (NodeId id : m_nodes[folder].children) {
        Node& old = m_nodes[id];
        old.gone = old.writers == 0;  // a file being written here stays until it is stored
        if (!old.gone) {
            children.push_back(id);
            taken.push_back(old.shown);
        }
    }
    for (const fs::FileEntry& e : entries) {
        // Two disks may have one name; in a folder a name is the file's own.
        const NodeId id = child_id(folder, folder == k_root ? e.name + '\0' + std::to_string(e.volume) : e.name);
        Node& node = m_nodes[id];
        // A node kept because it is being written must not be overwritten by the remote's entry,
        // which still describes the file before the store. This also passes over an entry that
        // occurs twice.
        if (std::find(children.begin(), children.end(), id) != children.end()) continue;
        const auto free = [&](std::string_view name) {
            return std::find(taken.begin(), taken.end(), name) == taken.end();
        };
        std::optional<std::string> shown = usable_name(e.name);
        // Two Macintosh names can be shown alike: "." becomes "_.", which another file may really
        // be called. The first keeps the name and the next is renamed; if the scheme finds no free
        // name, the entry is left out.
        if (!free(*shown)) shown = xfer::rename_by_scheme(*shown, false, free);
        if (!shown) continue;
        node.entry = e;
        node.gone = false;
        node.shown = *shown;
        taken.push_back(*shown);
        children.push_back(id);
    }
    m_nodes[folder].children = std::move(children);
    m_nodes[folder].listed_at = now_ms();
}

// The volumes in the order of their numbers, whichever the remote stands on.
int MacTree::list_volumes() {
    if (const int error = ensure_line()) return error;
    // The line is checked again after this call, because it can fail while the volumes are asked
    // for. The listing held so far is then left as it was.
    std::vector<fs::FileEntry> volumes = cli::remote_volumes();
    const fs::RemoteFsState& remote = fs::remotefs_state();
    if (!remote.line_up || remote.linkError != 0 || volumes.empty()) return EIO;
    std::stable_sort(volumes.begin(), volumes.end(),
                     [](const fs::FileEntry& a, const fs::FileEntry& b) { return a.volume < b.volume; });
    take_listing(k_root, volumes);
    return 0;
}

int MacTree::refresh_listing(NodeId folder) {
    if (folder == k_root) return list_volumes();
    // The refresh matters even if the remote already stands in the folder: the catalogue read next
    // would otherwise be the one fetched on arrival.
    if (const int error = go_to(folder, true)) return error;
    take_listing(folder, cli::catalogue_of(xfer::right_request()));
    return 0;
}

void MacTree::fill(const Node& node, Attributes& out) const {
    out.folder = node.entry.kind != fs::KIND_FILE;
    // While a file is written here its size is that of the local copy; a written_size of -1 means
    // that no one is writing and the remote's size holds.
    out.size = out.folder ? 0 : (node.written_size >= 0 ? node.written_size : node.entry.size);
    // A catalogue entry is not asked for dates, so the time of mounting stands in until the
    // details have been read for an attribute.
    out.created = node.details ? node.details->created : m_mounted_at;
    out.modified = node.details ? node.details->modified : m_mounted_at;
}

NodeId MacTree::child_named(NodeId parent, std::string_view name) {
    for (NodeId id : m_nodes[parent].children)
        if (!m_nodes[id].gone && m_nodes[id].shown == name) return id;
    return 0;
}

// A name the held listing has is taken from it; a name it lacks is looked for again in a
// new listing once the held one is old. A path's every step is looked up, so this keeps a
// long copy from asking for the same folders again and again.
int MacTree::lookup(NodeId parent, std::string_view name, Attributes& out) {
    Node* folder = folder_node(parent);
    if (folder == nullptr) return ENOENT;
    // A time below 0 forces a new listing; store sets it after changing what the folder holds.
    if (folder->listed_at < 0)
        if (const int error = refresh_listing(parent)) return error;
    // 0 stands for no such child.
    NodeId id = child_named(parent, name);
    if (id == 0 && now_ms() - m_nodes[parent].listed_at > k_listing_ms) {
        if (const int error = refresh_listing(parent)) return error;
        id = child_named(parent, name);
    }
    if (id == 0) return ENOENT;
    out.id = id;
    fill(m_nodes[id], out);
    return 0;
}

// Answers from the node without using the line, also for one that has gone from its folder.
int MacTree::attributes(NodeId id, Attributes& out) {
    const Node* node = find(id);
    if (node == nullptr) return ENOENT;
    out.id = id;
    fill(*node, out);
    return 0;
}

int MacTree::list(NodeId id, std::vector<Listed>& out) {
    Node* folder = folder_node(id);
    if (folder == nullptr) return ENOTDIR;
    // Unlike lookup, this renews an old listing at once, since a name missing from it cannot be
    // noticed by the caller.
    if (folder->listed_at < 0 || now_ms() - folder->listed_at > k_listing_ms)
        if (const int error = refresh_listing(id)) return error;
    for (NodeId child : m_nodes[id].children) out.push_back({m_nodes[child].shown, child});
    return 0;
}

// Uses the sizes last seen and asks the remote for nothing. The cast reads a size held as a
// negative number as the large one it stands for: -1 counts as 4294967295. The root reports the
// sum of its volumes.
int MacTree::free_space(NodeId id, std::uint64_t& bytes) {
    bytes = 0;
    if (id == k_root) {
        for (NodeId v : m_nodes[k_root].children) bytes += static_cast<std::uint32_t>(m_nodes[v].entry.size);
        return 0;
    }
    const std::vector<NodeId> chain = chain_of(id);
    if (chain.empty()) return ENOENT;
    bytes = static_cast<std::uint32_t>(m_nodes[chain[0]].entry.size);
    return 0;
}

fsys::path MacTree::new_cache_path() {
    // Copy 12 is named C0000012. Each call takes a new number, so copies of one file never share a
    // path.
    char name[16];
    std::snprintf(name, sizeof name, "C%07u", m_next_copy++);
    return m_cache_dir / name;
}

// Fetches a file whole into a new file of the cache, as a plain copy in `format`.
int MacTree::fetch(NodeId id, std::int16_t format, fsys::path& copy) {
    const Node* node = find(id);
    if (node == nullptr || node->gone) return ENOENT;
    // The held catalogue will do at first, which saves a request for each file of a folder that is
    // being copied.
    if (const int error = go_to(node->parent, false)) return error;
    fs::FsRequest& right = xfer::right_request();
    fs::FileEntry* entry = xfer::find_exact_name(right.catalogue, node->mac_name);
    if (entry == nullptr) {
        // Stored here since the remote's catalogue was fetched.
        if (const int error = go_to(node->parent, true)) return error;
        // Looked up anew because the entry points into the catalogue, which has just been
        // replaced.
        entry = xfer::find_exact_name(right.catalogue, node->mac_name);
        if (entry == nullptr) return ENOENT;
    }
    // The transfer writes into the left side's current folder, so that has to be the cache.
    if (cli::open_local_folder(m_cache_dir) != 0) return EIO;
    copy = new_cache_path();
    const int result = xfer::transfer_file({format, format, entry, &right, &xfer::left_request(), copy.filename()});
    if (result == 0) return 0;
    cli::complain("mount: " + printable(node->shown) + ": error " + std::to_string(result) + ": " +
                  xfer::log_translation_error(format, result));
    // Whatever part of the file arrived is removed, so a failed fetch leaves no copy behind.
    std::error_code ignored;
    fsys::remove(copy, ignored);
    return line_error(result);
}

int MacTree::open(NodeId id, bool write, bool truncate, std::uint64_t& handle) {
    Node* node = find(id);
    if (node == nullptr || node->gone) return ENOENT;
    if (node->entry.kind != fs::KIND_FILE) return EISDIR;
    Handle h{id, write, false, false, nullptr};
    if (!write) {
        // Opening to read transfers nothing. The handle shares a copy that another reader still
        // holds, or stays without one until its first read.
        h.copy = node->fetched.lock();
    } else {
        fsys::path path;
        if (truncate) {
            path = new_cache_path();
            const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0) return errno;
            ::close(fd);
            // Marks the empty file as due for storing even if nothing is ever written to it.
            // Without truncation the file is fetched whole, so that a write to one part keeps the
            // rest.
            h.must_store = true;
        } else if (const int error = fetch(id, k_binary, path)) {
            return error;
        }
        // A writer's copy belongs to its handle alone and is not entered in the node's fetched, so
        // readers do not share it.
        h.copy = std::make_shared<CachedFile>();
        h.copy->path = path;
        h.copy->fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (h.copy->fd < 0) return errno;
        struct stat st {};
        node = find(id);
        node->written_size = ::fstat(h.copy->fd, &st) == 0 ? st.st_size : 0;
        // While this count is above 0, a new listing keeps the node and its name, and
        // set_attribute accepts codes for it.
        ++node->writers;
    }
    handle = m_next_handle++;
    m_handles.emplace(handle, std::move(h));
    return 0;
}

int MacTree::create(NodeId parent, std::string_view name, Attributes& out, std::uint64_t& handle) {
    Node* folder = folder_node(parent);
    if (folder == nullptr) return ENOENT;
    if (parent == k_root) return EPERM;  // a volume cannot be made
    if (name.size() > fs::k_max_name) return ENAMETOOLONG;
    for (NodeId id : folder->children)
        if (!m_nodes[id].gone && m_nodes[id].shown == name) return EEXIST;
    // May return the node of a file of that name that has gone, so the entry, the mark and the
    // details left from it are reset below.
    const NodeId id = child_id(parent, mac_name_of(name));
    Node& node = m_nodes[id];
    node.entry = fs::FileEntry{};
    node.entry.kind = fs::KIND_FILE;
    node.entry.name = node.mac_name;
    node.shown = std::string(name);
    node.gone = false;
    node.details.reset();
    m_nodes[parent].children.push_back(id);
    // Nothing has reached the Macintosh yet: opening with truncation makes an empty local copy,
    // which flush or release stores. If that fails, the node is marked gone, so the name is not
    // found.
    if (const int error = open(id, true, true, handle)) {
        node.gone = true;
        return error;
    }
    out.id = id;
    fill(m_nodes[id], out);
    return 0;
}

int MacTree::read(std::uint64_t handle, std::int64_t offset, std::size_t size, std::string& out) {
    const auto it = m_handles.find(handle);
    if (it == m_handles.end()) return EBADF;
    Handle& h = it->second;
    if (h.copy == nullptr) {
        Node* node = find(h.node);
        if (node == nullptr) return ENOENT;
        h.copy = node->fetched.lock();
        // The first read pays for the transfer, and later readers find the copy through the node.
        // The node does not own it, so the file is removed with the last handle that does.
        if (h.copy == nullptr) {
            fsys::path path;
            if (const int error = fetch(h.node, k_binary, path)) return error;
            auto copy = std::make_shared<CachedFile>();
            copy->path = path;
            copy->fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (copy->fd < 0) return errno;
            find(h.node)->fetched = copy;
            h.copy = std::move(copy);
        }
    }
    out.resize(size);
    const ssize_t n = ::pread(h.copy->fd, out.data(), size, offset);
    if (n < 0) return errno;
    // Cut to what was read: fewer bytes near the end of the file, none beyond it.
    out.resize(static_cast<std::size_t>(n));
    return 0;
}

int MacTree::write(std::uint64_t handle, std::int64_t offset, std::string_view data) {
    const auto it = m_handles.find(handle);
    if (it == m_handles.end() || !it->second.writing) return EBADF;
    Handle& h = it->second;
    const ssize_t n = ::pwrite(h.copy->fd, data.data(), data.size(), offset);
    if (n < 0) return errno;
    h.dirty = true;
    Node& node = m_nodes[h.node];
    // Only a write past the end makes the file longer: with 100 bytes, 20 written at 50 leave 100,
    // and 20 written at 90 give 110.
    node.written_size = std::max<std::int64_t>(node.written_size, offset + n);
    return 0;
}

// A close before anything was written (a shell's redirection closes a duplicate first)
// stores nothing; a file made or emptied and never written is stored at its last close.
int MacTree::flush(std::uint64_t handle) {
    const auto it = m_handles.find(handle);
    if (it == m_handles.end() || !it->second.writing || !it->second.dirty) return 0;
    // Both marks are cleared before the store, so release does not send the same contents again. A
    // failure is reported to this caller, and only another write makes the file due once more.
    it->second.dirty = false;
    it->second.must_store = false;
    return store(it->second);
}

// The local copy, as a plain copy under the file's own name in its folder: a file of
// that name is replaced.
int MacTree::store(Handle& h) {
    Node& node = m_nodes[h.node];
    const NodeId parent = node.parent;
    if (const int error = go_to(parent, false)) return error;
    m_nodes[parent].listed_at = -1;  // what the folder holds now is asked for again
    // Opening the cache folder also brings in the catalogue in which the copy is looked up next.
    if (cli::open_local_folder(m_cache_dir) != 0) return EIO;
    fs::FsRequest& left = xfer::left_request();
    fs::FileEntry* source = xfer::find_exact_name(left.catalogue, h.copy->path.filename().string());
    if (source == nullptr) return EIO;
    // The codes that go with the name apply unless set_attribute has given others for this file.
    xfer::MacFileCodes codes = xfer::macCodesFor(k_binary, node.mac_name);
    if (node.new_type) codes.type = *node.new_type;
    if (node.new_creator) codes.creator = *node.new_creator;
    const int result =
        xfer::transfer_file({k_binary, k_binary, source, &left, &xfer::right_request(), node.mac_name}, codes);
    if (result != 0) {
        cli::complain("mount: " + printable(node.shown) + ": not stored: error " + std::to_string(result) + ": " +
                      xfer::log_translation_error(k_binary, result));
        // ENOENT would tell the writer that the file just written does not exist, so it is
        // reported as EIO.
        return line_error(result) == ENOENT ? EIO : line_error(result);
    }
    // Set here because a listing passes over a node that is still being written; the size and
    // codes would otherwise stay those from before the store.
    node.entry.size = static_cast<std::int32_t>(source->size);
    node.entry.type = codes.type;
    node.entry.creator = codes.creator;
    // The dates, flags and resource fork read earlier belong to the replaced file and are fetched
    // again when asked for.
    node.details.reset();
    return 0;
}

void MacTree::release(std::uint64_t handle) {
    const auto it = m_handles.find(handle);
    if (it == m_handles.end()) return;
    // Stores only a file made or emptied that no flush has stored; other changes need a flush
    // before the release. There is no caller to give the result to.
    if (it->second.must_store) (void)store(it->second);
    if (it->second.writing) {
        Node& node = m_nodes[it->second.node];
        // With the last writer gone, the size comes from the entry again, and the codes set for
        // this round of writing are dropped.
        if (--node.writers == 0) {
            node.written_size = -1;
            node.new_type.reset();
            node.new_creator.reset();
        }
    }
    // Comes last, because the store above still needs the handle's local copy.
    m_handles.erase(it);
}

int MacTree::attribute_names(NodeId id, std::vector<std::string>& out) {
    const Node* node = find(id);
    if (node == nullptr) return ENOENT;
    // All four names are given without a transfer, so asking for the value of one can still fail.
    if (node->entry.kind == fs::KIND_FILE)
        for (std::string_view name : {k_type, k_creator, k_finder_flags, k_resource}) out.emplace_back(name);
    return 0;
}

int MacTree::attribute(NodeId id, std::string_view name, std::string& out) {
    Node* node = find(id);
    if (node == nullptr) return ENOENT;
    if (node->entry.kind != fs::KIND_FILE) return ENODATA;
    // A code set for a file being written is shown at once, before the store has sent it.
    if (name == k_type) out = code_bytes(node->new_type.value_or(node->entry.type));
    else if (name == k_creator) out = code_bytes(node->new_creator.value_or(node->entry.creator));
    else if (name != k_finder_flags && name != k_resource) return ENODATA;
    if (name == k_type || name == k_creator) return 0;
    // One transfer in the MacBinary format serves both remaining attributes and the dates; the
    // result stays in the node, and the copy is removed as soon as it has been read.
    if (!node->details) {
        fsys::path copy;
        if (const int error = fetch(id, k_mac_binary, copy)) return error;
        auto details = read_details(copy);
        std::error_code ignored;
        fsys::remove(copy, ignored);
        if (!details) return EIO;
        find(id)->details = std::move(details);
        node = find(id);
    }
    if (name == k_finder_flags) {
        // The high byte comes first, as in the Macintosh's own order: 0x2100 gives the bytes 21
        // and 00.
        out = {static_cast<char>(node->details->finder_flags >> 8), static_cast<char>(node->details->finder_flags)};
        return 0;
    }
    // read_details keeps at most one byte above the limit, so a size of 65537 here means too big
    // and not the fork's true length.
    if (node->details->resource.size() > k_attribute_max) return E2BIG;
    out = node->details->resource;
    return 0;
}

int MacTree::set_attribute(NodeId id, std::string_view name, std::string_view value) {
    Node* node = find(id);
    if (node == nullptr) return ENOENT;
    // Only the codes of a file being written here, which the store takes.
    if (node->writers == 0 || (name != k_type && name != k_creator)) return EPERM;
    // A type or creator is exactly four bytes, such as TEXT. It is only noted here and reaches the
    // Macintosh with the next store.
    if (value.size() != 4) return EINVAL;
    fs::FourCC code{value[0], value[1], value[2], value[3]};
    (name == k_type ? node->new_type : node->new_creator) = code;
    return 0;
}

}  // namespace cfy::app::mount
