#include "tools/linesim/modem_profile.h"

namespace linesim {

ModemProfile::ModemProfile() {
    s[s_escape_char] = '+';
    s[s_carriage_return] = '\r';
    s[s_line_feed] = '\n';
    s[s_backspace] = '\b';
    s[6] = 2;   // seconds to wait for a dial tone
    s[7] = 50;  // seconds to wait for a carrier
    s[s_comma_pause] = 2;
    s[9] = 6;    // carrier detect time, tenths of a second
    s[10] = 14;  // carrier loss time, tenths of a second
    s[11] = 95;  // tone dialling speed, milliseconds
    s[s_guard_time] = 50;
}

}  // namespace linesim
