/*
 * Holds the single LinkScreen through which the link reaches whatever screen is installed.
 */
#include "link/link_screen.h"

namespace cfy::link {

LinkScreen& link_screen() {
    static LinkScreen s;
    return s;
}

bool screen_shows(std::function<bool()> LinkScreen::*member) {
    const auto& ask = link_screen().*member;
    return ask && ask();
}

}  // namespace cfy::link
