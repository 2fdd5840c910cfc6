// A test's world: its own temporary current folder, a simulated clock, the headless kit,
// and every module's state fresh.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/clock.h"
#include "platform/kit/headless.h"

namespace cfy::fs {
struct FsRequest;
}

namespace cfy::test {

// Resets the state of every module of the program.
void reset_program_state();

// The start of a test world of the two file systems: every file-system module fresh, the
// transfer flags cleared, the Conversion Status reports polled by `poll`, and `password`
// the one the remote expects.
void begin_file_systems(int (*poll)(int caller), const char* password);

// The end of a test world of the two file systems: the remote's request released, both
// requests emptied and the file-system modules reset.
void end_file_systems(fs::FsRequest& left, fs::FsRequest& right);

[[nodiscard]] std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);
[[nodiscard]] std::string golden(const std::string& name);  // tests/data/golden/NAME

// Sets or unsets an environment variable for the test's life.
class EnvVar {
public:
    EnvVar(const char* name, const char* value);
    ~EnvVar();
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    std::string m_name;
    bool m_had = false;
    std::string m_old;
};

// A fresh temporary folder as the current directory for its lifetime (the log file and
// other files the program writes there land in it); the log is closed at the end.
class TempCurrentDir {
public:
    TempCurrentDir();
    ~TempCurrentDir();
    TempCurrentDir(const TempCurrentDir&) = delete;
    TempCurrentDir& operator=(const TempCurrentDir&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return m_dir; }

private:
    std::filesystem::path m_dir;
    std::filesystem::path m_old_dir;
};

// The home of a test of the host side: a fresh temporary current folder (home()) that
// holds the PC's drive (pc()) and goes with it.
class HostHome {
protected:
    HostHome();
    // Every module fresh, the PC's folder as drive C:, Answer mode and the log-on password.
    void begin_answer_mode(const char* password = "secret");
    [[nodiscard]] const std::filesystem::path& home() const { return m_cwd.path(); }
    [[nodiscard]] std::filesystem::path pc() const { return home() / "pc"; }

private:
    TempCurrentDir m_cwd;
};

class ProgramTest : public ::testing::Test {
protected:
    ProgramTest();
    ~ProgramTest() override;

    platform::SimClock m_clock;
    std::filesystem::path m_dir;
    std::filesystem::path m_old_dir;
    kit::HeadlessBackend m_kit;
};

}  // namespace cfy::test
