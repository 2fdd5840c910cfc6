// What the host side shows of its work: the Answer Status screen, which lives above this
// layer and installs itself here. A member left empty means no screen: nothing is shown
// and nothing traced for it, and the host serves all the same.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "fs/fsutil.h"

namespace cfy::fs {

struct HostScreen {
    std::function<void(int line, std::string_view text)> line;  // line 1, 2 or 3 shows `text`
    std::function<void(int line, int n)> text;                  // the line shows text 1200 + n, or nothing for 0
    std::function<void(const FsRequest& request)> directory;    // the request's current folder
    std::function<void(std::string_view name)> sending_file;
    std::function<void(std::string_view name)> receiving_file;
    // A file of `total` bytes (0: not known) starts moving; `done` bytes of it have
    // moved; it is in.
    std::function<void(std::int64_t total)> start_progress;
    std::function<void(std::int64_t done)> progress;
    std::function<void()> end_progress;
};

[[nodiscard]] HostScreen& host_screen();

}  // namespace cfy::fs
