#!/usr/bin/env bash
# The settings screens in a real terminal: the Control screen and Set Communications look as
# their golden captures; a grayed menu item cannot be chosen; Set Communications is edited
# and stored, File > Set Defaults writes CFYWIN.DEF and a new start reads it back; an
# invalid CFYWIN.DEF, or one cut short, shows its message and ends the program. Needs tmux and $CFY_BUILD/cfywin.
set -euo pipefail

build=$(cd "${CFY_BUILD:?set CFY_BUILD to the build folder}" && pwd)
golden="$(cd "$(dirname "$0")/../data/golden" && pwd)"
export LANG=C.UTF-8
work=$(mktemp -d)
sock="$work/tmux-0.sock"
cleanup() {
    for s in "$work"/tmux-*.sock; do tmux -S "$s" kill-server 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
limit_s=${CFY_E2E_WAIT:-20}
. "$(dirname "$0")/lib/tmux_helpers.bash"
mkdir -p "$work/run"

start() {  # NAME: a fresh program in the run folder, on its own tmux server
    sock="$work/tmux-$1.sock"
    rm -f "$work/run/exit-status"
    tmx new-session -d -s cfy -x 80 -y 25 -c "$work/run" \
        "env -u NVTRACE -u CFY_DRIVES TERM=xterm-256color '$build/cfywin'; echo \$? > exit-status; sleep 600"
}
ended() {  # [STATUS]: the program has ended with that exit status (0 unless given)
    local deadline=$((SECONDS + limit_s))
    while [ ! -s "$work/run/exit-status" ] && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
    [ "$(cat "$work/run/exit-status" 2>/dev/null)" = "${1:-0}" ] || die "cfywin did not end with status ${1:-0}"
    tmx kill-server 2>/dev/null || true
}
same_as_golden() {  # NAME: the screen, trailing blanks removed, equals tests/data/golden/NAME
    local got
    # The password field shows the build's installation default: the golden holds one star.
    got=$(screen | sed -E 's/[[:space:]]*$//; s/(PassWord:  )\*+_*/\1*___________/')
    if [ "${CFY_UPDATE_GOLDEN:-0}" = 1 ]; then printf '%s\n' "$got" > "$golden/$1"; return 0; fi
    [ "$got" = "$(cat "$golden/$1")" ] || { diff <(echo "$got") "$golden/$1" >&2 || true; die "screen differs from $1"; }
}

start first
wait_for "Communications Settings"
same_as_golden control_screen.txt

# Answer mode grays "SeT Translators...": choosing it opens nothing.
focus_list 26 40
caret_to "Answer"
key Space
wait_for "Dial: Answer"
key M-t
key t
sleep 0.3
screen | grep -qF "IBM PC Formats" && die "a grayed menu item opened Set Translators"
key Escape
caret_to "Control"
key Space
wait_gone "Dial: Answer"

# Set Communications: the speed list down to 9600, OK, and the summary follows.
key M-c
wait_for "PassWord:"
same_as_golden set_communications.txt
focus_list 44 50
caret_to "9600"
key Space
focus_text "OK"
key Enter
wait_for "COM1 at 9600 baud"

# File > Set Defaults, then Exit.
key M-f
wait_for "Set Defaults"
key d
sleep 0.3
[ "$(stat -c %s "$work/run/CFYWIN.DEF" 2>/dev/null)" = 137 ] || die "CFYWIN.DEF was not written"
key M-f
key x
ended
grep -qF "Log File Closed" "$work/run/CFYWIN.LOG" || die "CFYWIN.LOG lacks its closing line"
grep -qF "Communications Error Summary" "$work/run/CFYWIN.LOG" || die "CFYWIN.LOG lacks the summary"

# A new start reads the defaults back.
start second
wait_for "COM1 at 9600 baud"
key M-F4
ended

# The same file cut short is not taken for a valid one.
cp "$work/run/CFYWIN.DEF" "$work/whole.def"
head -c 100 "$work/whole.def" > "$work/run/CFYWIN.DEF"
start cut
wait_for "is not a valid Settings File (4)"
key Enter
ended 1

# An invalid defaults file: its message, then the program ends with a failure status.
printf '\x02\x00\x54\x00' > "$work/run/CFYWIN.DEF"
start invalid
wait_for "is not a valid Settings File (1)"
key Enter
ended 1
echo "tui_settings: passed"
