/*
 * Checks which files open_own_file agrees to open and what its two modes do to the contents.
 * Writes go through the fixture's helper, which hands back the error code, so a single comparison
 * covers success (0) and each kind of refusal (an errno value). The tests use relative names for
 * the files they open, while elsewhere holds the targets that the links lead to, so harm done
 * through a link would show up there.
 */
#include "platform/own_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "tests/platform/dos_fixture.h"
#include "tests/support/fixture.h"

namespace cfy::platform {
namespace {

namespace fsys = std::filesystem;
using cfy::testing::read_text;
using cfy::testing::write_file;

class OwnFiles : public ::testing::Test {
protected:
    // Opens, writes `text` and closes: 0 or the refusal.
    int write(const std::string& name, OwnFileMode mode, const std::string& text) {
        std::FILE* f = nullptr;
        const int error = open_own_file(name, mode, f);
        // The stream is used only after a 0; a refused file is neither written nor closed here.
        if (error != 0) return error;
        std::fputs(text.c_str(), f);
        std::fclose(f);
        return 0;
    }
    test::TempCurrentDir dir;
    cfy::testing::TempDir elsewhere;
};

TEST_F(OwnFiles, ANewFileIsMadeAndAnOldOneReplacedOrAppendedTo) {
    EXPECT_EQ(write("LOG", OwnFileMode::replace, "first\n"), 0);
    EXPECT_EQ(write("LOG", OwnFileMode::append, "second\n"), 0);
    EXPECT_EQ(read_text("LOG"), "first\nsecond\n");
    EXPECT_EQ(write("LOG", OwnFileMode::replace, "again\n"), 0);
    EXPECT_EQ(read_text("LOG"), "again\n");
}

// A link, a file of several names and a pipe are refused, the first two without their
// target being touched and the pipe without waiting for a reader.
TEST_F(OwnFiles, WhatIsNotTheProgramsOwnFileIsRefusedAndLeftAlone) {
    const fsys::path precious = elsewhere.path() / "precious";
    write_file(precious, "precious");
    fsys::create_symlink(precious, "LINKED");
    fsys::create_symlink(elsewhere.path() / "missing", "DANGLING");
    fsys::create_hard_link(precious, "HARD");
    ASSERT_EQ(::mkfifo("PIPE", 0600), 0);
    fsys::create_directory("FOLDER");
    struct Case {
        const char* name;
        int error;
    };
    // Append has to be refused like replace, because it too would change a target reached through
    // a link.
    for (const OwnFileMode mode : {OwnFileMode::replace, OwnFileMode::append}) {
        for (const Case c : {Case{"LINKED", ELOOP}, Case{"DANGLING", ELOOP}, Case{"HARD", EMLINK}, Case{"PIPE", EINVAL},
                             Case{"FOLDER", EISDIR}}) {
            EXPECT_EQ(write(c.name, mode, "overwritten"), c.error) << c.name;
        }
    }
    EXPECT_EQ(read_text(precious), "precious");
    // Opening for writing through DANGLING could create its target, so the target must still be
    // absent.
    EXPECT_FALSE(fsys::exists(elsewhere.path() / "missing"));
    EXPECT_EQ(own_file_problem(ELOOP), "it is a link, which is not followed");
}

}  // namespace
}  // namespace cfy::platform
