// The command line beside the terminal program: `cfywin ls`, `cfywin get` and `cfywin
// put` run one Control session without a terminal, on the same file systems, naming
// rules, translators and log as the screens, and say by their exit status whether every
// file moved.
#pragma once

#include <cstdio>
#include <string_view>

namespace cfy::app {

// Whether the first argument names one of the commands.
[[nodiscard]] bool cli_is_command(std::string_view word);
// Runs the command of argv[1]: 0 when every file moved, the error number of the first
// failure, 2 for a usage error.
int cli_main(int argc, char** argv);
// One line per command, for `cfywin --help`.
void cli_list_commands(std::FILE* out);

}  // namespace cfy::app
