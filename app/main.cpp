// cfywin: the program on the terminal, or one command of the command line.
#include <cstdio>
#include <string_view>

#include "app/app.h"
#include "app/cli.h"
#include "app/install.h"
#include "platform/kit/terminal_backend.h"

int main(int argc, char** argv) {
    if (argc >= 2 && cfy::app::cli_is_command(argv[1])) return cfy::app::cli_main(argc, argv);
    if (argc == 2 && std::string_view(argv[1]) == "--help") {
        std::printf("usage: cfywin                 the program on the terminal\n");
        cfy::app::cli_list_commands(stdout);
        return 0;
    }
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::printf("cfywin %s\n", CFY_VERSION);
        return 0;
    }
    cfy::kit::TerminalBackend backend;
    if (!backend.ok()) {
        std::fprintf(stderr, "cfywin: needs a terminal of at least 80 x 25\n");
        return 1;
    }
    cfy::app::install_program();
    return cfy::kit::kit_main(cfy::app::app_hooks());
}
