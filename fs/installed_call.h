// Calls to the parts that the layers above install into this layer's interfaces (the
// screens that show the file systems' work). A part left empty stands for no screen.
#pragma once

#include <functional>
#include <utility>

namespace cfy::fs {

// Does nothing when `part` is empty.
template <typename... Params, typename... Args>
void call_installed(const std::function<void(Params...)>& part, Args&&... args) {
    if (part) part(std::forward<Args>(args)...);
}

// `otherwise` when `part` is empty.
template <typename... Params, typename... Args>
[[nodiscard]] bool ask_installed(const std::function<bool(Params...)>& part, bool otherwise, Args&&... args) {
    return part ? part(std::forward<Args>(args)...) : otherwise;
}

}  // namespace cfy::fs
