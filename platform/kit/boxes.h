// Message boxes, the About box and the help topics: modal dialogs the kit builds itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/kit/kit.h"
#include "resources/resources.h"

namespace cfy::kit {

enum class BoxKind { error, note, question };

// Runs a modal box; returns 0, 1 or 2 for the first, second or third button, 2 for Esc.
int run_box(BoxKind kind, std::string_view first, std::string_view second, std::string_view third,
            std::string_view text);
void run_about();
void run_help();

// Builds the template of a box, its text wrapped to fit: buttons are controls 101 to 103.
[[nodiscard]] resources::DialogTemplate box_template(BoxKind kind, const std::vector<std::string>& labels,
                                                     std::string_view text);
// The lines of the help topics.
[[nodiscard]] const std::vector<std::string>& help_lines();

int open_dialog_from(int kind, const resources::DialogTemplate& tmpl, DialogCallback callback);

}  // namespace cfy::kit
