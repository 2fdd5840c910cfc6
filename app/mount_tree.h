// The Macintosh's volumes, folders and files as a tree of numbered nodes, for a file
// system of this machine to show: names as this machine shows them, attributes, the
// listings kept for a few seconds, files fetched whole into a private cache for reading,
// and files written here stored on the Macintosh when they are closed. It knows nothing
// of the kernel's interface; every answer is 0 or an errno value. It uses the session of
// the command line, one request at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fs/fsutil.h"

namespace cfy::app::mount {

using NodeId = std::uint64_t;
inline constexpr NodeId k_root = 1;

// How long a folder's listing is taken as it is.
inline constexpr std::int64_t k_listing_ms = 5000;

struct Attributes {
    NodeId id = 0;
    bool folder = false;
    std::int64_t size = 0;
    std::int64_t created = 0;  // seconds since 1970
    std::int64_t modified = 0;
};

struct Listed {
    std::string name;
    NodeId id = 0;
};

// What a MacBinary copy of a file tells beyond its data fork.
struct FileDetails {
    std::uint16_t finder_flags = 0;
    std::int64_t created = 0;
    std::int64_t modified = 0;
    std::string resource;
};

// One cached copy of a file, shared by the opens that read it.
struct CachedFile {
    std::filesystem::path path;
    int fd = -1;
    int users = 0;
    ~CachedFile();
};

struct Handle {
    NodeId node = 0;
    bool writing = false;
    bool dirty = false;                // written since the last store
    bool must_store = false;           // made or emptied here and not stored since
    std::shared_ptr<CachedFile> copy;  // reading: the shared fetch (once fetched); writing: its own file
};

struct Node {
    NodeId parent = 0;
    std::string mac_name;  // the Macintosh's own name
    std::string shown;     // the name this machine sees
    fs::FileEntry entry;   // as the last listing had it
    bool gone = false;     // no longer in its folder's listing
    std::vector<NodeId> children;
    std::int64_t listed_at = -1;  // when the children were listed; -1 never or to be listed again
    std::optional<FileDetails> details;
    std::optional<fs::FourCC> new_type;  // set before a store
    std::optional<fs::FourCC> new_creator;
    std::weak_ptr<CachedFile> fetched;  // the copy that the readers share
    int writers = 0;                    // handles open for writing
    std::int64_t written_size = -1;     // while written here, the size of the local copy
};

class MacTree {
public:
    MacTree(std::filesystem::path cache_dir, std::int64_t mounted_at);
    ~MacTree();
    MacTree(const MacTree&) = delete;
    MacTree& operator=(const MacTree&) = delete;

    int lookup(NodeId parent, std::string_view name, Attributes& out);
    int attributes(NodeId node, Attributes& out);
    int list(NodeId folder, std::vector<Listed>& out);
    int free_space(NodeId node, std::uint64_t& bytes);

    int open(NodeId node, bool write, bool truncate, std::uint64_t& handle);
    int create(NodeId parent, std::string_view name, Attributes& out, std::uint64_t& handle);
    int read(std::uint64_t handle, std::int64_t offset, std::size_t size, std::string& out);
    int write(std::uint64_t handle, std::int64_t offset, std::string_view data);
    // Stores a file written since the last store; the store's result.
    int flush(std::uint64_t handle);
    void release(std::uint64_t handle);

    int attribute_names(NodeId node, std::vector<std::string>& out);
    int attribute(NodeId node, std::string_view name, std::string& out);
    int set_attribute(NodeId node, std::string_view name, std::string_view value);

    // Removes every cached copy (at unmount).
    void drop_cache();

private:
    Node* find(NodeId id);
    Node* folder_node(NodeId id);
    // The node of a name (a volume's: with its number) in a folder, made when new.
    NodeId child_id(NodeId parent, const std::string& key);
    std::vector<NodeId> chain_of(NodeId folder);
    NodeId child_named(NodeId parent, std::string_view name);  // 0: none
    int ensure_line();
    int go_to(NodeId folder, bool refresh);
    int walk_to_volume(const fs::FileEntry& volume);
    int refresh_listing(NodeId folder);
    int list_volumes();
    void take_listing(NodeId folder, const std::vector<fs::FileEntry>& entries);
    void fill(const Node& node, Attributes& out) const;
    int fetch(NodeId node, std::int16_t format, std::filesystem::path& copy);
    int store(Handle& handle);
    std::filesystem::path new_cache_path();
    int line_error(int code) const;

    std::filesystem::path m_cache_dir;
    std::int64_t m_mounted_at = 0;
    std::map<NodeId, Node> m_nodes;
    std::map<std::pair<NodeId, std::string>, NodeId> m_by_name;
    std::map<std::uint64_t, Handle> m_handles;
    NodeId m_next_node = k_root + 1;
    std::uint64_t m_next_handle = 1;
    unsigned m_next_copy = 1;
};

// The name this machine shows for a Macintosh name: "/" becomes ":".
[[nodiscard]] std::string shown_name(std::string_view mac_name);
// And back.
[[nodiscard]] std::string mac_name_of(std::string_view shown);

}  // namespace cfy::app::mount
