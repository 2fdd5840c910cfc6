// A Control session for the screens and the engine: drive C on a temporary
// folder served by the real local file system, the scripted remote on the
// right, the Control screen open, and helpers to read and click the Select
// Files panes.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/texts.h"
#include "diag/log.h"
#include "platform/dos.h"
#include "platform/kit/model.h"
#include "screens/control_screen.h"
#include "tests/support/fixture.h"
#include "tests/xfer/fake_remote.h"
#include "xfer/connection.h"
#include "xfer/select_files.h"

namespace cfy::test {

// Pads expected texts so that they match the controls character for character: 30 wide for the
// pane headings and paths, 27 for the status lines.
inline std::string centred(std::string text, int width) { return core::pad_text(text, width, 1); }

// Base for tests that need a session. Call connect() before using the helpers that read or click
// the panes, because they work on m_window, which is 0 until then.
class SessionTest : public ProgramTest {
protected:
    static constexpr int k_left = 5;
    static constexpr int k_right = 7;

    SessionTest() {
        m_pc = m_dir / "pc";
        std::filesystem::create_directories(m_pc);
        platform::dos_set_drives({{3, m_pc.string(), platform::DriveKind::fixed}});
        // The hook captures this fixture and reaches m_remote through it, so it may be called only
        // while the fixture lives. It is in place, like the settings below, before the Control
        // screen is shown.
        xfer::link_calls().remote_request = [this](fs::FsRequest& r) { return m_remote(r); };
        core::Settings& s = core::settings();
        s.mode = core::k_mode_control;
        s.via = core::Via::modem;
        s.direction = core::Direction::left_to_right;
        s.leftFormat = 29;   // Word (PC)
        s.rightFormat = 27;  // MacWrite
        s.fastOpen = core::FastOpen::normal;
        s.defaultNames = 1;  // no name prompts unless a test asks for them
        screens::control_show();
    }

    // Binary mode keeps the size at exactly the given number of bytes, which the totals in the
    // status line depend on. A folder named in the path must already exist, as a stream does not
    // create it.
    void pc_file(const std::string& name, std::size_t bytes = 10) {
        std::ofstream(m_pc / name, std::ios::binary) << std::string(bytes, 'x');
    }
    void pc_folder(const std::string& name) { std::filesystem::create_directories(m_pc / name); }

    bool connect() {
        const bool opened = xfer::connectAndSelect();
        m_window = xfer::select_files_window();
        return opened;
    }

    [[nodiscard]] std::vector<std::string> rows(int list) const {
        std::vector<std::string> out;
        for (int i = 0; i < kit::kit_list_count(m_window, list); ++i)
            out.push_back(kit::kit_list_text(m_window, list, i));
        return out;
    }
    // The texts come back in list order, whatever order the rows were clicked in.
    [[nodiscard]] std::vector<std::string> selected(int list) const {
        std::vector<std::string> out;
        for (int i = 0; i < kit::kit_list_count(m_window, list); ++i)
            if (kit::kit_list_is_selected(m_window, list, i)) out.push_back(kit::kit_list_text(m_window, list, i));
        return out;
    }
    [[nodiscard]] bool listed(int list, const std::string& row) const {
        const auto r = rows(list);
        return std::find(r.begin(), r.end(), row) != r.end();
    }
    // Looks the row up by its full text, prefix included, since positions shift when a pane is
    // rebuilt. If it is missing, the ASSERT leaves this helper before a bad index is sent, but the
    // calling test goes on.
    void click(int list, const std::string& row, bool double_click = false) {
        const auto r = rows(list);
        const auto at = std::find(r.begin(), r.end(), row);
        ASSERT_NE(at, r.end()) << row;
        kit::input_list_click(m_window, list, static_cast<int>(at - r.begin()), double_click);
    }
    void press(int control) { kit::input_control(m_window, control, kit::ControlAction::clicked); }
    void event(int number) { kit::kit_dialog_event(m_window, number); }
    [[nodiscard]] std::string text(int control) const { return kit::kit_get_control_text(m_window, control); }
    [[nodiscard]] bool screen_open() const { return kit::kit_window_open(m_window); }
    // False both when the Control window is disabled and when it is gone.
    [[nodiscard]] bool control_enabled() const {
        const kit::Dialog* d = kit::find_window(screens::control_screen_state().control_Window);
        return d != nullptr && d->enabled;
    }
    [[nodiscard]] std::vector<std::string> box_texts() const {
        std::vector<std::string> out;
        for (const auto& b : m_kit.boxes) out.push_back(b.text);
        return out;
    }
    // The log is closed first so that what is still buffered reaches the file before it is read.
    [[nodiscard]] std::string log_text() const {
        diag::log_close();
        return read_file(m_dir / diag::k_log_file_name);
    }

    std::filesystem::path m_pc;
    FakeRemote m_remote;
    kit::WindowId m_window = 0;
};

}  // namespace cfy::test
