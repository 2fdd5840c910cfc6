#!/usr/bin/env bash
# The README's "What to try first", typed as it is written, on scripts/demo in a tmux pane
# of 80 x 25 (with the programs of $CFY_BUILD and a demo folder of its own, in the C
# locale): each step must do what the README says. Then the demo starts again on the same
# folder: the settings written by File > Set Defaults are still there, and the sample
# volumes are back as they were. Needs tmux.
set -euo pipefail

build=$(cd "${CFY_BUILD:?set CFY_BUILD to the build folder}" && pwd)
source_dir=$(cd "${CFY_SOURCE:-$(dirname "$0")/../..}" && pwd)
for p in cfywin cfyremote linesim; do [ -x "$build/$p" ] || { echo "readme_walkthrough: no $build/$p" >&2; exit 1; }; done
export LANG=C.UTF-8
work=$(mktemp -d)
demo="$work/demo"
sock="$work/tmux-0.sock"
cleanup() {
    for s in "$work"/tmux-*.sock; do tmux -S "$s" kill-server 2>/dev/null || true; done
    # The demo ends its line and its peer when its pane goes.
    for _ in $(seq 50); do pgrep -f "$demo/" >/dev/null || break; sleep 0.1; done
    rm -rf "$work"
}
trap cleanup EXIT
limit_s=${CFY_E2E_WAIT:-30}
. "$(dirname "$0")/lib/tmux_helpers.bash"
show_context() { echo "---- cfyremote"; cat "$demo/cfyremote.log" 2>/dev/null || true; }

start_demo() {  # NAME: scripts/demo on its own tmux server
    sock="$work/tmux-$1.sock"
    tmx new-session -d -s cfy -x 80 -y 25 \
        "cd '$source_dir' && env -u NVTRACE LC_ALL=C TERM=xterm-256color CFY_DEMO_BUILD='$build' CFY_DEMO_DIR='$demo' scripts/demo; sleep 600"
    wait_for "Communications Settings"
}
in_list() {  # FIRST LAST: the focus (the terminal cursor) is inside the list at these columns
    local x y
    read -r x y < <(cursor)
    [ "$x" -ge "$1" ] && [ "$x" -le "$2" ] && [ "$y" -ge 4 ] && [ "$y" -le 18 ]
}
caret_down_to() {  # TEXT: "move down to" a row of the focused list, with the Down key only
    local i
    for i in $(seq 1 120); do
        caret_on "$1" && return 0
        key Down
    done
    die "moving down never reached '$1'"
}

start_demo first

# 1. Connect; Set Translators opens with the focus in the IBM PC list.
key M-n
wait_for "IBM PC Formats"
in_list 5 32 || die "Set Translators did not open with the focus in the IBM PC list"
caret_down_to "Text "
key Space
key Tab
in_list 40 76 || die "Tab did not reach the Macintosh list"
caret_down_to "Rich Text \\(RTF\\)"
key Space
key M-d
wait_for "PC ===>> Mac"
key Enter
wait_for "Select Files:  PC ===>> Mac"

# 2. NOTES.TXT to the Macintosh as RTF, under the proposed name.
in_list 2 38 || die "Select Files did not open with the focus in the PC list"
caret_down_to "NOTES.TXT"
key Space
key M-v
wait_for "New Macintosh File Name for:"
wait_for "NOTES.TXT (RTF)"
key Enter
wait_for "Completed"
key Enter
wait_gone "Conversion Status"
grep -q '^{\\rtf1' "$demo/mac/NOTES.TXT (RTF)" || die "no RTF document on the Macintosh side"

# 3. Back as text, under a name typed over the proposal.
key M-t
wait_for "IBM PC Formats"
key M-d
wait_for "PC <<=== Mac"
key Enter
wait_for "Select Files:  PC <<=== Mac"
key Tab
key Tab
key Tab
in_list 40 76 || die "three Tabs did not reach the Macintosh list of Select Files"
caret_down_to "NOTES.TXT \\(RTF\\)"
key Space
key M-v
wait_for "New IBM PC File Name for:"
screen | grep -q "NOTES\.TXT_" || die "the proposed PC name is not NOTES.TXT"
tmx send-keys -t cfy -l "BACK.TXT"
sleep 0.1
key Enter
wait_for "Completed"
key Enter
wait_gone "Conversion Status"
cmp -s "$demo/pc/BACK.TXT" "$demo/pc/NOTES.TXT" || die "pc/BACK.TXT is not the text that was sent"
[ "$(ls "$demo/pc")" = "$(printf 'BACK.TXT\nLETTERS\nNOTES.TXT\nPEOPLE.CSV')" ] || die "drive C holds $(ls "$demo/pc")"

# 4. DisConnect and Exit; before Exit, File > Set Defaults for the second start.
key M-c
wait_for "Communications Settings"
key M-f
key d
key M-f
key x
wait_for "Log: $demo/run/CFYWIN.LOG"
wait_for "Crossferry demo in $demo"
grep -q "Communications Error Summary" "$demo/run/CFYWIN.LOG" || die "the log tells nothing"
[ -s "$demo/run/CFYWIN.DEF" ] || die "File > Set Defaults wrote no CFYWIN.DEF"

# The same folder again: the defaults are kept (Connect needs no Set Translators now),
# the volumes are the samples again.
start_demo second
[ ! -e "$demo/mac/NOTES.TXT (RTF)" ] && [ ! -e "$demo/pc/BACK.TXT" ] || die "the sample volumes were not set back"
# Answer is chosen on the Control screen: Tab to the choice, Up, Space; Down and Space
# go back to Control.
key Tab
key Up
key Space
wait_for "Dial: Answer"
key Down
key Space
wait_gone "Dial: Answer"
key M-n
wait_for "Select Files:  PC <<=== Mac"
screen | grep -q "IBM PC Formats" && die "Set Translators opened although the defaults hold both formats"
# Folders, with nothing selected: Enter on one presses Convert + Transfer; Space and Open open it, and so does a
# double click; the parent row goes back up.
focus_list 2 38
caret_to "\\[ LETTERS \\]"
key Enter
wait_for "You did not specify a file to transfer"
key Enter
wait_gone "You did not specify a file to transfer"
key Space
key M-o
wait_for 'C:\LETTERS'
wait_for "CAROL.TXT"
caret_to "\\.\\. Parent Directory"
key Space
key M-o
wait_for "PEOPLE.CSV"
focus_list 40 76
caret_to "\\[ Documents \\]"
key Space
key M-n
wait_for 'Macintosh HD:\Documents'
wait_for "Minutes"
caret_to "\\.\\. Remote Parent Directory"
key Space
key M-n
wait_for "Letter to Bob"
row=$(screen | grep -n "\[ Documents \]" | cut -d: -f1)
line=$(screen | sed -n "${row}p")
prefix=${line%%"[ Documents ]"*}
column=$((${#prefix} + 3))
click=$(printf '\e[<0;%d;%dM\e[<0;%d;%dm' "$column" "$row" "$column" "$row")
tmx send-keys -t cfy -l "$click$click"
wait_for 'Macintosh HD:\Documents'
caret_to "\\.\\. Remote Parent Directory"
key Space
key M-n
wait_for "Letter to Bob"

key M-c
wait_for "Communications Settings"
key M-f
key x
wait_for "Log: $demo/run/CFYWIN.LOG"
echo "readme_walkthrough: passed"
