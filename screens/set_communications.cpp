/*
 * Runs the dialog as one event handler over a private copy of the settings. The init event fills
 * that copy and the controls, list and edit events update the copy, and O&K checks it and writes
 * it back. The fields depend on one another in one direction: the via decides which speeds and
 * dialling methods are listed, and via, dialling method and mode together decide whether the phone
 * field is in use. A change must therefore refill what lies after it in that order. The handler
 * returns 1 to keep the dialog open and 0 to end it.
 */
#include "screens/set_communications.h"

#include <optional>

#include "core/resource_ids.h"
#include "core/settings.h"
#include "core/texts.h"
#include "screens/dialogs.h"
#include "screens/modal.h"

namespace cfy::screens {

namespace {

constexpr int k_remote_list = 4;
constexpr int k_via_list = 5;
constexpr int k_port_list = 6;
constexpr int k_speed_list = 7;
constexpr int k_dial_list = 8;
constexpr int k_phone_edit = 9;
constexpr int k_password_edit = 10;
constexpr int k_driver_text = 12;
constexpr int k_close_event = 1075;
constexpr std::size_t k_max_password = 8;

constexpr int k_speed_19200 = 6;
constexpr int k_speed_9600 = 5;
constexpr int k_speed_1200 = 2;

// The id range of each list has as many numbers as its braces have values, in the same order: 653
// to 658 is six ids for the values 6 down to 1. Changing one without the other would pair entries
// with wrong values.
struct Working {
    core::Settings settings;
    std::string phone;
    ChoiceList remote{k_remote_list, 621, 621, {2}, "Remote"};
    ChoiceList via{k_via_list, 631, 634, {1, 2, 3, 4}, "Via"};
    ChoiceList port{k_port_list, 641, 644, {1, 2, 3, 4}, "Port"};
    ChoiceList speed{k_speed_list, 653, 658, {6, 5, 4, 3, 2, 1}, "Speed"};
    ChoiceList dial{k_dial_list, 661, 665, {1, 2, 3, 4, 5}, "Dial"};
    // True while the edit field shows the phone text. While it is false the field is blank, and
    // reading it back would wipe the kept number.
    bool phone_applies = false;
};

bool dials_a_number(core::Dial dial) {
    return dial == core::Dial::tone || dial == core::Dial::pulse || dial == core::Dial::mixed;
}

// Rebuilds the speed list for the driver and must run after a change of via, because the ceiling
// depends on it. With the Normal driver a stored code 7 becomes 6 on a direct line, 2 over a modem
// and 5 otherwise.
void fill_speed(Working& w, kit::WindowId window) {
    core::Settings& s = w.settings;
    if (s.driver == core::Driver::alternate) {
        w.speed = ChoiceList{k_speed_list, 654, 658, {5, 4, 3, 2, 1}, "Speed"};
        kit::kit_set_control_text(window, k_driver_text, "Alternate Driver");
    } else {
        w.speed = ChoiceList{k_speed_list, 653, 658, {6, 5, 4, 3, 2, 1}, "Speed"};
        // The Normal driver goes no higher than 19200; over a modem or a PBX less.
        if (s.speed > k_speed_19200)
            s.speed = static_cast<std::int16_t>(s.via == core::k_via_direct ? k_speed_19200
                                                : s.via == core::Via::modem ? k_speed_1200
                                                                            : k_speed_9600);
    }
    w.speed.fill(window, s.speed);
}

// Without a real choice the list shrinks to one entry and is disabled. The working dial value is
// left alone here, so going from modem to direct and back through the via list shows the earlier
// method again.
void fill_dial(Working& w, kit::WindowId window) {
    const core::Settings& s = w.settings;
    if (s.mode == core::k_mode_answer) w.dial = ChoiceList{k_dial_list, 667, 667, {1}, "Dial"};
    else if (s.via == core::k_via_direct) w.dial = ChoiceList{k_dial_list, 666, 666, {1}, "Dial"};
    else w.dial = ChoiceList{k_dial_list, 661, 665, {1, 2, 3, 4, 5}, "Dial"};
    const bool choice = s.mode != core::k_mode_answer && s.via != core::k_via_direct;
    w.dial.fill(window, choice ? s.dial : core::Dial::tone);
    kit::kit_enable_control(window, k_dial_list, choice);
}

void set_phone_field(Working& w, kit::WindowId window) {
    const core::Settings& s = w.settings;
    // Decided anew on each call and kept for the readers of the field; w.phone itself survives
    // while the field is blank and reappears when a number applies again.
    w.phone_applies = !(s.via == core::k_via_direct || s.dial == core::Dial::manual || s.mode == core::k_mode_answer);
    kit::kit_set_control_text(window, k_phone_edit, w.phone_applies ? w.phone : std::string());
}

void read_phone_field(Working& w, kit::WindowId window) {
    if (w.phone_applies) w.phone = kit::kit_get_control_text(window, k_phone_edit);
}

void read_lists(Working& w, kit::WindowId window) {
    core::Settings& s = w.settings;
    s.remote = w.remote.read_as<core::RemoteKind>(window);
    s.via = w.via.read_as<core::Via>(window);
    s.port = static_cast<std::int16_t>(w.port.read(window));
    s.speed = static_cast<std::int16_t>(w.speed.read(window));
    s.dial = w.dial.read_as<core::Dial>(window);
}

// The order matters: the speed list, the dial list and the phone field read the via, mode and dial
// copied in the first step. The remote list has a single entry, so it is shown disabled.
void fill_screen(Working& w, kit::WindowId window) {
    w.settings = core::settings();
    w.phone = core::phone();
    w.remote.fill(window, w.settings.remote);
    kit::kit_enable_control(window, k_remote_list, false);
    w.via.fill(window, w.settings.via);
    w.port.fill(window, w.settings.port);
    fill_speed(w, window);
    fill_dial(w, window);
    set_phone_field(w, window);
    kit::kit_set_control_text(window, k_password_edit, w.settings.password_text());
}

void refuse(const char* text) {
    kit::kit_beep();
    kit::kit_error_box(text);
}

// Checks the entries and stores them; false keeps the dialog open with what the user typed.
bool store(Working& w, kit::WindowId window) {
    read_lists(w, window);
    if (w.phone_applies) {
        read_phone_field(w, window);
        const core::Dial dial = w.settings.dial;
        if (dial != core::Dial::manual && dial != core::Dial::script && w.phone.empty()) {
            refuse("You did not enter a Phone Number");
            return false;
        }
        // Checked again here although typing is limited, because a long script text may still be
        // in the field when the method is switched to tone.
        if (dials_a_number(dial) && w.phone.size() > k_max_dial_number) {
            refuse("The Phone Number is too long for the dial command");
            return false;
        }
    }
    w.settings.set_password(kit::kit_get_control_text(window, k_password_edit));
    if (w.settings.password_text().empty()) {
        refuse("You did not enter a Password");
        return false;
    }
    // Copies field by field, after the last check that can fail, so a refused entry leaves the
    // program's settings untouched and the fields that this screen does not edit keep their
    // values.
    core::Settings& target = core::settings();
    target.remote = w.settings.remote;
    target.via = w.settings.via;
    target.port = w.settings.port;
    target.speed = w.settings.speed;
    target.dial = w.settings.dial;
    target.password = w.settings.password;
    core::phone() = w.phone;
    return true;
}

// Puts back the last accepted text when an edit is not allowed. With 61 characters in place, a
// 62nd typed for tone dialling beeps and the field returns to the 61. Script text is not limited
// here.
void phone_changed(Working& w, kit::WindowId window) {
    if (!w.phone_applies) {
        set_phone_field(w, window);
        kit::kit_beep();
    } else if (dials_a_number(w.settings.dial) &&
               kit::kit_get_control_text(window, k_phone_edit).size() > k_max_dial_number) {
        kit::kit_beep();
        kit::kit_set_control_text(window, k_phone_edit, w.phone);
    }
    read_phone_field(w, window);
}

void password_changed(Working& w, kit::WindowId window) {
    if (kit::kit_get_control_text(window, k_password_edit).size() > k_max_password) {
        kit::kit_beep();
        kit::kit_set_control_text(window, k_password_edit, w.settings.password_text());
    }
    w.settings.set_password(kit::kit_get_control_text(window, k_password_edit));
}

// The dialog's events; `work` holds the working copies from its init to O&K or Cancel.
int handle_event(std::optional<Working>& work, int event, kit::EventRecord& record) {
    const kit::WindowId window = record.window;
    if (event == kit::k_event_init) {
        fill_screen(work.emplace(), window);
        return 1;
    }
    // The working copies exist from init until O&K or Cancel, so an event outside that span has
    // nothing to act on and is reported instead.
    if (!work) {
        unexpected_event(core::k_set_communications_dialog, event, record);
        return 1;
    }
    Working& w = *work;
    switch (event) {
    case kit::k_event_ok:
        if (!store(w, window)) return 1;
        work.reset();
        return 0;
    case kit::k_event_cancel:
    case k_close_event: work.reset(); return 0;
    case k_remote_list: kit::kit_beep(); return 1;
    // Speed and dial lists are refilled before the phone field, and the phone text needs no
    // reading first because its own edit events have kept it current.
    case k_via_list:
        w.settings.via = w.via.read_as<core::Via>(window);
        fill_speed(w, window);
        fill_dial(w, window);
        set_phone_field(w, window);
        return 1;
    case k_port_list: w.settings.port = static_cast<std::int16_t>(w.port.read(window)); return 1;
    case k_speed_list: w.settings.speed = static_cast<std::int16_t>(w.speed.read(window)); return 1;
    case k_dial_list:
        if (w.settings.via == core::k_via_direct) {
            kit::kit_beep();
            return 1;
        }
        w.settings.dial = w.dial.read_as<core::Dial>(window);
        set_phone_field(w, window);
        return 1;
    case k_phone_edit: phone_changed(w, window); return 1;
    case k_password_edit: password_changed(w, window); return 1;
    default: return other_event(core::k_set_communications_dialog, event, record);
    }
}

}  // namespace

// Closed by the window frame or the end of the program, the dialog stores nothing.
int set_communications_open() {
    if (kit::kit_find_dialog(core::k_set_communications_dialog) != 0) {
        dialog_already_open(core::k_set_communications_dialog);
        return 0;
    }
    std::optional<Working> work;
    return run_modal(core::k_set_communications_dialog,
                     [&work](int event, kit::EventRecord& record) { return handle_event(work, event, record); });
}

}  // namespace cfy::screens
