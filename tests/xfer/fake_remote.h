// A scripted remote file system for the screens and the engine: volumes and
// folders held in memory, listed into the request as the real client lists
// the remote's, with every operation and transfer descriptor recorded.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fs/fsutil.h"

namespace cfy::test {

struct RemoteNode {
    std::string name;
    std::int16_t kind = fs::KIND_FILE;
    std::int32_t size = 0;
    fs::FourCC type{};
    fs::FourCC creator{};
    std::int32_t parent = 0;
};

// What one transfer request was given.
struct TransferCall {
    std::int16_t op = 0;
    std::int16_t srcFormat = 0;
    std::int16_t dstFormat = 0;
    std::int16_t pcKind = 0;
    std::string src_name;
    fs::FileEntry dst;  // a copy
    const fs::FsRequest* localFs = nullptr;
    const fs::FsRequest* srcFs = nullptr;
    const fs::FsRequest* dstFs = nullptr;
};

// The outcome the next transfer request is to have.
struct TransferOutcome {
    int error = 0;
    std::string text;            // the error text the remote sends
    bool release_lists = false;  // a serious failure: the client releases the request
};

class FakeRemote {
public:
    static constexpr std::int32_t k_first_root = 2;

    FakeRemote();

    // A volume with its root folder; returns the root's id.
    std::int32_t add_volume(const std::string& name, std::int32_t free_bytes);
    std::int32_t add_folder(std::int32_t parent, const std::string& name);
    std::int32_t add_file(std::int32_t parent, const std::string& name, std::int32_t size, const char* type = "WORD",
                          const char* creator = "MACA");

    // The request implementation the connection calls.
    int operator()(fs::FsRequest& request);

    [[nodiscard]] std::vector<int> ops() const;
    [[nodiscard]] int count(int op) const;

    std::vector<std::pair<int, std::int32_t>> calls;  // op and arg
    std::vector<TransferCall> transfers;
    std::deque<TransferOutcome> outcomes;  // used up one per transfer; none left: success
    int open_error = 0;
    std::string open_error_text;
    int folder_error = 0;               // FS_OPEN_FOLDER fails seriously: the lists are released
    std::function<void()> during_open;  // runs inside FS_OPEN, before its result

private:
    void fail(fs::FsRequest& request, int error, const std::string& text);
    void list_path(fs::FsRequest& request, std::int32_t folder);
    void list_catalogue(fs::FsRequest& request);
    void transfer(fs::FsRequest& request);

    struct Volume {
        std::int16_t number = 0;
        std::int32_t root = 0;
        std::int32_t free_bytes = 0;
    };
    std::vector<Volume> m_volumes;
    std::size_t m_current = 0;
    std::map<std::int32_t, RemoteNode> m_nodes;
    std::int32_t m_next_id = k_first_root;
};

}  // namespace cfy::test
