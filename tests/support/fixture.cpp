/*
 * Builds and takes down the surroundings of a test: module state, current folder, environment
 * variables, clock and files. The classes set things up in their constructors and undo them in
 * their destructors, in an order that keeps the folder and clock in place while modules are reset.
 */
#include "tests/support/fixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "app/modules.h"
#include "core/settings.h"
#include "diag/log.h"
#include "fs/remotefs.h"
#include "platform/dos.h"
#include "xfer/conversion_status.h"
#include "xfer/transfer_flags.h"

namespace cfy::test {

void begin_file_systems(int (*poll)(int caller), const char* password) {
    app::reset_file_systems();
    xfer::transfer_flags_reset();
    xfer::set_status_poll(poll);
    core::settings().set_password(password);
}

// The release has to come first, while the remote file system still has its state; the reset at
// the end wipes it. The result of the release is ignored, and the request's former op is lost.
void end_file_systems(fs::FsRequest& left, fs::FsRequest& right) {
    right.op = fs::FS_RELEASE;
    (void)fs::remotefs_Request(right);
    left.clear_lists();
    right.clear_lists();
    app::reset_file_systems();
}

void reset_program_state() { app::reset_modules(); }

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string golden(const std::string& name) {
    return read_file(std::filesystem::path(CFY_TEST_DATA) / "golden" / name);
}

EnvVar::EnvVar(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name)) {
        m_had = true;
        // Copied at once, because the setenv below may invalidate the pointer from getenv. m_had
        // tells a variable that was unset from one that was empty.
        m_old = old;
    }
    if (value) setenv(name, value, 1);
    else unsetenv(name);
}

EnvVar::~EnvVar() {
    if (m_had) setenv(m_name.c_str(), m_old.c_str(), 1);
    else unsetenv(m_name.c_str());
}

HostHome::HostHome() { std::filesystem::create_directory(pc()); }

void HostHome::begin_answer_mode(const char* password) {
    // Goes first, since it would undo the drive, mode and password set below.
    reset_program_state();
    // Drive numbers count from A: as 1, so 3 is C:.
    platform::dos_set_drives({{3, pc().string(), platform::DriveKind::fixed}});
    core::settings().mode = core::k_mode_answer;
    core::settings().set_password(password);
}

TempCurrentDir::TempCurrentDir() : m_old_dir(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "cfycwd-XXXXXX").string();
    // mkdtemp overwrites the X's in place, hence the writable string.
    m_dir = mkdtemp(pattern.data());
    std::filesystem::current_path(m_dir);
}

TempCurrentDir::~TempCurrentDir() {
    // The log file may lie in this folder, so it is closed before the folder is left and removed.
    diag::log_reset();
    std::filesystem::current_path(m_old_dir);
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
}

ProgramTest::ProgramTest() {
    // Set before the reset here and unset last in the destructor, so that both resets run on the
    // simulated clock.
    platform::set_clock(&m_clock);
    m_old_dir = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "cfytest-XXXXXX").string();
    m_dir = mkdtemp(pattern.data());
    std::filesystem::current_path(m_dir);
    reset_program_state();
}

ProgramTest::~ProgramTest() {
    reset_program_state();
    std::filesystem::current_path(m_old_dir);
    std::error_code ec;
    // With an error code, a failed removal does not throw out of the destructor.
    std::filesystem::remove_all(m_dir, ec);
    platform::set_clock(nullptr);
}

}  // namespace cfy::test
