#pragma once

// The duplicate-name notice: an earlier file of the run already has the chosen output
// name. Shows the source name and the output name.

#include <string_view>

namespace cfy::xfer {

// Runs the notice modally until Fix It or Esc; one that cannot be shown is
// reported.
void showDuplicateName(std::string_view source_name, std::string_view output_name);

}  // namespace cfy::xfer
