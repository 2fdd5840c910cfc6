// cfywin: the program on the terminal, or one of its modes and commands without a terminal.
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "app/app.h"
#include "app/cli.h"
#include "app/install.h"
#include "app/modules.h"
#include "app/service.h"
#include "link/comport.h"
#include "platform/kit/terminal_backend.h"
#include "platform/signals.h"

namespace {

// Why the program cannot run in this terminal, or nothing when it can try.
const char* terminal_missing() {
    // Either stream can be redirected alone, so both are tested. The case where neither is a
    // terminal comes first, so that one message covers both.
    const bool in = ::isatty(STDIN_FILENO) == 1;
    const bool out = ::isatty(STDOUT_FILENO) == 1;
    if (!in && !out) return "standard input and standard output are not a terminal";
    if (!in) return "standard input is not a terminal";
    if (!out) return "standard output is not a terminal";
    return nullptr;
}

// The checks come before any module is reset or installed: a terminal that cannot be used costs
// one line on standard error and status 1.
int run_terminal() {
    if (const char* missing = terminal_missing()) {
        std::fprintf(stderr, "cfywin: %s; the program runs in a terminal (cfywin --help lists what runs without one)\n",
                     missing);
        return 1;
    }
    cfy::kit::TerminalBackend backend;
    if (!backend.ok()) {
        std::fprintf(stderr, "cfywin: this terminal cannot be used; is TERM set to its type?\n");
        return 1;
    }
    // The reset has to come before install_program, because it puts empty shell hooks back and
    // would undo what was connected.
    cfy::app::reset_modules();
    cfy::app::install_program();
    cfy::platform::signals_install();
    cfy::kit::kit_on_signal(cfy::app::signal_quit);
    return cfy::kit::kit_main(cfy::app::app_hooks());
}

// The modes of the command line, each with its line of help.
struct Mode {
    std::string_view name;
    std::string_view help;
    int (*run)();
};
// main compares these names only when there is exactly one argument. The 0 passed here means that
// no speed was given on the command line.
const Mode k_modes[] = {
    {"--answer",
     "Answer mode without a terminal, with CFYWIN.DEF of the current folder\n"
     "               (--answer --speed BPS: at that speed for this run)",
     [] { return cfy::app::run_answer_service(0); }},
};

void usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: cfywin [MODE]\n\n"
                 "Without a mode: the program in this terminal.\n\nModes:\n");
    for (const Mode& m : k_modes)
        std::fprintf(out, "  %-12.*s %.*s\n", static_cast<int>(m.name.size()), m.name.data(),
                     static_cast<int>(m.help.size()), m.help.data());
    std::fprintf(out, "  %-12s %s\n  %-12s %s\n", "--help", "this text", "--version", "the program's version");
    std::fprintf(out, "\nCommands (cfywin COMMAND --help for each one's options):\n");
    cfy::app::cli_list_commands(out);
}

// --answer --speed BPS (or --speed=BPS): the service at a speed for this run.
int answer_with_options(int argc, char** argv) {
    // Filled only when the argument count fits the form: "--answer --speed 9600" has argc 4,
    // "--answer --speed=9600" has argc 3 and loses the 8 characters of "--speed=".
    std::string_view speed;
    if (argc == 4 && std::string_view(argv[2]) == "--speed") speed = argv[3];
    else if (argc == 3 && std::string_view(argv[2]).starts_with("--speed="))
        speed = std::string_view(argv[2]).substr(8);
    // 0 means that the text names no usable speed, and leads to the usage line and status 2.
    const int baud = cfy::link::run_speed_from_text(speed);
    if (baud != 0) return cfy::app::run_answer_service(baud);
    std::fprintf(stderr, "cfywin: usage: cfywin --answer [--speed BPS], BPS one of %s\n", cfy::link::k_run_speeds_text);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Comes first because everything below reads argv[1].
    if (argc == 1) return run_terminal();
    const std::string_view first = argv[1];
    // A command gets the whole argument list before the program's own options are compared, so
    // "cfywin COMMAND --help" is answered by the command.
    if (cfy::app::cli_is_command(first)) return cfy::app::cli_main(argc, argv);
    if (argc == 2 && first == "--help") {
        usage(stdout);
        return 0;
    }
    if (argc == 2 && first == "--version") {
        std::printf("cfywin %s\n", CFY_VERSION);
        return 0;
    }
    // "--answer" alone is run here; with further arguments it falls through to
    // answer_with_options.
    for (const Mode& m : k_modes)
        if (argc == 2 && first == m.name) return m.run();
    if (first == "--answer") return answer_with_options(argc, argv);
    // The help goes to standard error here, so standard output stays empty when the arguments are
    // wrong.
    std::fprintf(stderr, "cfywin: unknown argument %s\n", argv[1]);
    usage(stderr);
    return 2;
}
