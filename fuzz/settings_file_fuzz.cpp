// The defaults file: the input is the whole of a CFYWIN.DEF, read by settings_load over
// the defaults. A file is valid (0) or invalid with its error 1 to 4; a valid one leaves
// a password that ends in a zero and a phone text of at most 255 bytes, and what it
// gave must come back unchanged through the file that Set Defaults writes. Whatever
// values a valid file holds, the screens that show them must open: the Control screen,
// and Set Communications and the option dialogs, each cancelled (which changes nothing)
// and then confirmed with OK.
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/app.h"
#include "core/settings.h"
#include "core/texts.h"
#include "diag/errors.h"
#include "fuzz/support/fuzz_env.h"
#include "link/progress.h"
#include "platform/clock.h"
#include "platform/kit/headless.h"
#include "screens/control_screen.h"
#include "screens/display_options.h"
#include "screens/file_control_options.h"
#include "screens/set_communications.h"

namespace cfy::fuzz {
namespace {

void write_file(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) fail("cannot write the settings file");
    if (size > 0 && std::fwrite(data, 1, size, f) != size) fail("cannot write the settings file");
    std::fclose(f);
}

// Opens each screen over the settings loaded: the modal ones once cancelled (nothing
// queued: the kit cancels a modal loop that starves) and once confirmed with OK.
void show_screens() {
    const core::Settings loaded = core::settings();
    const std::string phone = core::phone();
    platform::SimClock clock;
    platform::set_clock(&clock);
    {
        kit::HeadlessBackend kit;
        app::app_reset();
        diag::errors_reset();
        link::progress_reset();
        screens::control_screen_reset();
        expect(screens::control_show() == 1, "the Control screen does not open");
        screens::control_settings_lines();
        (void)screens::set_communications_open();
        (void)screens::display_options_open();
        (void)screens::file_control_open();
        expect(core::settings() == loaded && core::phone() == phone, "a cancelled dialog changed the settings");
        constexpr int k_ok = 1;
        for (int dialog : {262, 270, 271}) kit.press(dialog, k_ok);
        (void)screens::set_communications_open();
        (void)screens::display_options_open();
        (void)screens::file_control_open();
        screens::control_settings_lines();
        screens::control_screen_reset();
    }
    platform::set_clock(nullptr);
}

}  // namespace
}  // namespace cfy::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace cfy;
    static const std::string path = fuzz::scratch_dir() + "/CFYWIN.DEF";
    fuzz::write_file(path, data, size);

    core::settings_defaults();
    const int error = core::settings_load(path.c_str());
    fuzz::expect(error >= 0 && error <= 4, "settings_load gave an error outside 0 to 4");
    if (error != 0) return 0;

    const core::Settings loaded = core::settings();
    const std::string phone = core::phone();
    fuzz::expect(loaded.password.back() == 0, "the password does not end in a zero");
    fuzz::expect(phone.size() < core::k_phone_size, "the phone text is longer than 255 bytes");
    fuzz::expect(phone.find('\0') == std::string::npos, "the phone text holds a zero byte");

    fuzz::show_screens();
    core::settings() = loaded;
    core::phone() = phone;
    const std::vector<std::uint8_t> written = core::settings_file_bytes();
    fuzz::write_file(path, written.data(), written.size());
    core::settings_defaults();
    fuzz::expect(core::settings_load(path.c_str()) == 0, "the file Set Defaults writes is not valid");
    fuzz::expect(core::settings() == loaded && core::phone() == phone, "the settings changed through Set Defaults");
    return 0;
}
