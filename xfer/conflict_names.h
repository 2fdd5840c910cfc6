#pragma once

// What the overwrite question and the duplicate-name notice open with: the
// source name and the output name it conflicts over, and a beep.

#include <string_view>

#include "platform/kit/kit.h"

namespace cfy::xfer {

inline void show_conflict_names(kit::WindowId window, std::string_view source_name, std::string_view output_name) {
    constexpr int k_source_name = 5;
    constexpr int k_output_name = 6;
    kit::kit_set_control_text(window, k_source_name, source_name);
    kit::kit_set_control_text(window, k_output_name, output_name);
    kit::kit_beep();
}

}  // namespace cfy::xfer
