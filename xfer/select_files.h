#pragma once

// The Select Files screen, the working screen of a Control session: the PC's
// disks on the left, the remote's (or, in the PC-to-PC view, the PC's again)
// on the right, each pane filtered to the files that fit its side's format.
// The user walks folders, selects files on the source side and starts
// Convert + Transfer. The screen never talks to a file system itself: its
// panes are built from the catalogues of the two requests, and every change
// of folder or volume is a request run through the connection.

#include <string>
#include <string_view>

#include "fs/fsutil.h"
#include "platform/kit/kit.h"

namespace cfy::xfer {

// Program-defined events of the screen.
inline constexpr int k_event_display_changed = 1201;
inline constexpr int k_event_select_all = 1202;
inline constexpr int k_event_show_new_files = 1203;
inline constexpr int k_event_deselect_all = 1204;
inline constexpr int k_event_settings_changed = 1205;
inline constexpr int k_event_right_to_pc = 1206;
inline constexpr int k_event_right_to_remote = 1207;

// What a pane row stands for, told by its first characters.
enum class RowKind { Root, Parent, Folder, Named, File };
[[nodiscard]] RowKind classify_row(std::string_view row);
// The entry name a folder ("[ name ]") or file (" name") row was made from.
[[nodiscard]] std::string row_name(std::string_view row);

// The path line of a pane: volume to current folder joined with "\" (the
// remote's volume followed by ":"), shortened around "\...\" when longer than
// 30 characters, centred in 30.
[[nodiscard]] std::string path_line(const fs::FsRequest& request, bool remote_volume);

// Opens the screen modeless; false when it cannot be shown (reported).
[[nodiscard]] bool open_select_files();
// The screen's window, 0 when it is not open.
[[nodiscard]] kit::WindowId select_files_window();
// The window title the screen wants (the kit keeps template captions).
[[nodiscard]] const std::string& select_files_title();

// Used by the connection around the PC-to-PC switch.
void show_select_files_titles();
void rebuild_right_pane();
// Takes a new working copy of Settings and rebuilds what the change affects.
void apply_settings_change();
// Forgets the screen's working copy, selections and window (the session ended).
void release_select_files();

int select_files_event(int event, kit::EventRecord& record);

void select_files_reset();  // tests

}  // namespace cfy::xfer
