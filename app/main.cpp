// cfywin: the program on the terminal.
#include <cstdio>
#include <string_view>

#include "app/app.h"
#include "app/install.h"
#include "platform/kit/terminal_backend.h"

int main(int argc, char** argv) {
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
