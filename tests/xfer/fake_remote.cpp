/*
 * Answers file system requests from a tree of nodes in memory. The call operator records the
 * operation, resets the request's error, carries the operation out and returns the resulting
 * error. Opening or changing the volume fills the request's path and catalogue, and the folder and
 * put operations rely on the pathTail set there. Transfers take their results from the outcomes
 * queue and either add a node to the tree or hand an entry to another request's catalogue.
 */
#include "tests/xfer/fake_remote.h"

#include <algorithm>
#include <memory>

#include "diag/errors.h"

namespace cfy::test {

namespace {

// Reads exactly four characters, so a shorter text is not allowed.
fs::FourCC code(const char* text) { return {text[0], text[1], text[2], text[3]}; }

// The client takes the new entry into the receiving side's catalogue; a file
// of that name already listed is overwritten and keeps its one entry.
void take_entry(fs::FsRequest& into, fs::TransferDescriptor& d) {
    // Takes the entry out of the descriptor, which holds none afterwards. If the name is already
    // listed, the taken entry is freed on return. In both cases catalogueTail ends up at the entry
    // for this file.
    std::unique_ptr<fs::FileEntry> taken = std::move(d.dstEntry);
    if (fs::FileEntry* existing = fs::findByName(into.catalogue, taken->name)) {
        into.catalogueTail = existing;
    } else {
        into.catalogueTail = into.catalogue.append(std::move(taken));
    }
}

}  // namespace

// There is thus at least one volume from the start, with root id k_first_root, and
// m_volumes[m_current] is valid before a test adds anything.
FakeRemote::FakeRemote() { add_volume("HD", 4 * 1024 * 1024); }

std::int32_t FakeRemote::add_volume(const std::string& name, std::int32_t free_bytes) {
    const std::int32_t root = m_next_id++;
    m_nodes[root] = RemoteNode{name, fs::KIND_VOLUME, 0, {}, {}, 0};
    // Volume numbers count from 1, while m_current is an index from 0.
    m_volumes.push_back({static_cast<std::int16_t>(m_volumes.size() + 1), root, free_bytes});
    return root;
}

std::int32_t FakeRemote::add_folder(std::int32_t parent, const std::string& name) {
    const std::int32_t id = m_next_id++;
    m_nodes[id] = RemoteNode{name, fs::KIND_FOLDER, 0, {}, {}, parent};
    return id;
}

std::int32_t FakeRemote::add_file(std::int32_t parent, const std::string& name, std::int32_t size, const char* type,
                                  const char* creator) {
    const std::int32_t id = m_next_id++;
    m_nodes[id] = RemoteNode{name, fs::KIND_FILE, size, code(type), code(creator), parent};
    return id;
}

std::vector<int> FakeRemote::ops() const {
    std::vector<int> out;
    for (const auto& [op, arg] : calls) out.push_back(op);
    return out;
}

int FakeRemote::count(int op) const {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [op](const auto& c) { return c.first == op; }));
}

// Without a text the error goes through local_error(); with one, the error state is filled in
// directly, as if the remote had sent the wording. Either way the request carries the number.
void FakeRemote::fail(fs::FsRequest& request, int error, const std::string& text) {
    if (text.empty()) {
        diag::local_error(error);
    } else {
        diag::ErrorState& e = diag::error_state();
        e.errorNo = error;
        e.error_Severity = core::k_warning;
        e.error_Text = text;
    }
    request.fsError = static_cast<std::int16_t>(error);
}

// Appends to the path without clearing it, so callers empty it first.
void FakeRemote::list_path(fs::FsRequest& request, std::int32_t folder) {
    const Volume& volume = m_volumes[m_current];
    std::vector<std::int32_t> chain;
    // Climbs from the folder to the root, so the chain comes out deepest first and is added in
    // reverse below. For folder B inside A it holds B, A, and the path becomes volume, A, B.
    for (std::int32_t id = folder; id != volume.root && id != 0; id = m_nodes[id].parent) chain.push_back(id);
    auto entry = fs::new_entry();
    entry->kind = fs::KIND_VOLUME;
    entry->volume = volume.number;
    entry->id = volume.root;
    entry->size = volume.free_bytes;
    entry->name = m_nodes[volume.root].name;
    fs::FileEntry* last = request.path.append(std::move(entry));
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        auto folder_entry = fs::new_entry();
        folder_entry->kind = fs::KIND_FOLDER;
        folder_entry->volume = volume.number;
        folder_entry->id = *it;
        folder_entry->name = m_nodes[*it].name;
        last = request.path.append(std::move(folder_entry));
    }
    request.pathTail = last;
}

// Lists the direct children of the folder at pathTail, which must be set by then. Ids only grow
// and the map is sorted by id, so entries appear in the order they were created. An empty folder
// leaves catalogueTail null.
void FakeRemote::list_catalogue(fs::FsRequest& request) {
    request.catalogue.clear();
    fs::FileEntry* last = nullptr;
    for (const auto& [id, node] : m_nodes) {
        if (node.parent != request.pathTail->id || node.kind == fs::KIND_VOLUME) continue;
        auto entry = fs::new_entry();
        entry->kind = node.kind;
        entry->volume = m_volumes[m_current].number;
        entry->id = id;
        entry->size = node.size;
        entry->type = node.type;
        entry->creator = node.creator;
        entry->name = node.name;
        last = request.catalogue.append(std::move(entry));
    }
    request.catalogueTail = last;
}

void FakeRemote::transfer(fs::FsRequest& request) {
    fs::TransferDescriptor& d = *request.descriptor;
    TransferCall call{request.op,  d.srcFormat, d.dstFormat, d.pcKind, d.srcEntry ? d.srcEntry->name : std::string(),
                      *d.dstEntry, d.localFs,   d.srcFs,     d.dstFs};
    // Recorded before the outcome is looked at, so failed transfers are listed too, and before the
    // switch, where take_entry() moves the destination entry away.
    transfers.push_back(call);
    TransferOutcome outcome;
    if (!outcomes.empty()) {
        outcome = outcomes.front();
        outcomes.pop_front();
    }
    if (outcome.error != 0) {
        fail(request, outcome.error, outcome.text);
        if (outcome.release_lists) request.clear_lists();
        return;
    }
    switch (request.op) {
    case fs::FS_PUT_FILE: {
        // A put creates a node in the open folder, but the request's catalogue shows it only when
        // the folder is listed again. Get and translate add no node and change the receiving
        // request's catalogue at once.
        const std::int32_t id = m_next_id++;
        m_nodes[id] = RemoteNode{d.dstEntry->name, fs::KIND_FILE,       d.dstEntry->size,
                                 d.dstEntry->type, d.dstEntry->creator, request.pathTail->id};
        break;
    }
    case fs::FS_GET_FILE: take_entry(*d.localFs, d); break;
    case fs::FS_TRANSLATE: take_entry(*d.dstFs, d); break;
    default: break;
    }
}

int FakeRemote::operator()(fs::FsRequest& request) {
    calls.emplace_back(request.op, request.arg);
    request.fsError = 0;
    switch (request.op) {
    case fs::FS_OPEN: {
        request.clear_lists();
        m_current = 0;
        // The hook runs with the lists already empty and before the error is decided, so it can
        // still set open_error for this very call.
        if (during_open) during_open();
        if (open_error != 0) {
            fail(request, open_error, open_error_text);
            break;
        }
        list_path(request, m_volumes[m_current].root);
        list_catalogue(request);
        break;
    }
    case fs::FS_CLOSE:
    case fs::FS_RELEASE: request.clear_lists(); break;
    case fs::FS_NEXT_VOLUME:
        request.path.clear();
        // Wraps around: with two volumes the index goes 0, 1, 0, and with a single one the same
        // volume is listed again.
        m_current = (m_current + 1) % m_volumes.size();
        list_path(request, m_volumes[m_current].root);
        list_catalogue(request);
        break;
    case fs::FS_OPEN_FOLDER: {
        if (folder_error != 0) {
            fail(request, folder_error, "");
            request.clear_lists();
            break;
        }
        // A folder already on the path means going back up, so everything below it is cut off.
        // Otherwise it must be a folder in the current catalogue, which is added at the end. Any
        // other id fails with 114 and leaves both lists as they were.
        if (fs::FileEntry* on_path = fs::findById(request.path, request.arg)) {
            request.path.cut_after(on_path);
        } else if (fs::FileEntry* listed = fs::findById(request.catalogue, request.arg);
                   listed != nullptr && listed->kind == fs::KIND_FOLDER) {
            request.path.append(fs::copy_entry(*listed));
        } else {
            fail(request, 114, "");
            break;
        }
        // Must be set before listing, because list_catalogue() takes the folder to list from it.
        request.pathTail = request.path.last();
        request.path.first()->size = m_volumes[m_current].free_bytes;
        list_catalogue(request);
        break;
    }
    case fs::FS_GET_FILE:
    case fs::FS_PUT_FILE:
    case fs::FS_TRANSLATE: transfer(request); break;
    default: break;
    }
    return request.fsError;
}

}  // namespace cfy::test
