// The user's stop request, the poll every long wait calls, and the on-line state.
#pragma once

namespace cfy::link {

inline constexpr int k_offline = 0;
inline constexpr int k_online = 1;
inline constexpr int k_quitting = 9;

struct LinkStatus {
    int general_Status = 0;  // 0 none, 1 Stop or Cancel pressed, 2 progress window closed
    int status_Setter = 0;   // dialog that set it, for the trace
    int link_State = k_offline;
};
[[nodiscard]] LinkStatus& link_status();
void progress_reset();  // tests

}  // namespace cfy::link
