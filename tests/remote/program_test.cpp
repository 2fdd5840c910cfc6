// The program's own main: what it prints and the status it ends with.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace cfyremote {
namespace {

struct ProgramRun {
    int status = -1;
    std::string out;
};

// Runs the program with `args` (shell words), its standard error dropped.
ProgramRun run_program(const std::string& args) {
    ProgramRun r;
    FILE* pipe = ::popen((std::string(CFY_REMOTE_BIN) + " " + args + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return r;
    char buffer[512];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.out.append(buffer, n);
    const int status = ::pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TEST(Program, HelpAndVersionPrintAndSucceed) {
    for (const char* args : {"--help", "answer --help", "call --help"}) {
        SCOPED_TRACE(args);
        const ProgramRun r = run_program(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind("usage: cfyremote answer --port PATH", 0), 0u) << r.out;
    }
    const ProgramRun version = run_program("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("cfyremote ") + CFY_VERSION + "\n");
    const ProgramRun wrong = run_program("answer");
    EXPECT_EQ(wrong.status, 2) << "a usage error is still one";
    EXPECT_TRUE(wrong.out.empty()) << "its usage goes to the error output";
}

}  // namespace
}  // namespace cfyremote
