#!/usr/bin/env bash
# The program on a plain terminal (TERM=vt100, no colour) in the C locale: F10 opens the
# menu bar and F1 the help, the focused button is marked otherwise than a selected row
# (bold and underlined, not in reverse video), and a terminal made smaller than 80 x 25
# shows a notice, broken between words, and takes no keys until it is large enough again;
# started with standard input or output not a terminal it says which. Needs tmux and
# $CFY_BUILD/cfywin.
set -euo pipefail

build=$(cd "${CFY_BUILD:?set CFY_BUILD to the build folder}" && pwd)
[ -x "$build/cfywin" ] || { echo "tui_plain_terminal: no $build/cfywin" >&2; exit 1; }
export LANG=C.UTF-8
work=$(mktemp -d)
sock="$work/tmux.sock"
cleanup() {
    tmux -S "$sock" kill-server 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
limit_s=${CFY_E2E_WAIT:-10}
. "$(dirname "$0")/lib/tmux_helpers.bash"
mkdir -p "$work/run"

tmx new-session -d -s cfy -x 80 -y 25 -c "$work/run" \
    "env -u NVTRACE -u CFY_DRIVES LC_ALL=C TERM=vt100 '$build/cfywin'; echo \$? > exit-status; sleep 600"
wait_for "Communications Settings"

key F10
wait_for "Set Defaults"
key Escape
wait_gone "Set Defaults"
key F1
wait_for "Keys everywhere"
key Escape
wait_gone "Keys everywhere"

# The row of the terminal cursor (the focus) shows bold underlining and no reverse video.
read -r _ y < <(cursor)
focus_row=$(tmx capture-pane -p -e -t cfy | sed -n "$((y + 1))p")
[[ "$focus_row" == *$'\e[1;4m'* ]] || die "the focus is not bold and underlined: $(printf '%q' "$focus_row")"
[[ "$focus_row" != *"7m"* ]] || die "the focus is in reverse video, as a selected row is"

tmx resize-window -t cfy -x 70 -y 20
wait_for "needs at least 80 x 25"
# Narrower, the notice breaks between words, never inside a size.
tmx resize-window -t cfy -x 33 -y 12
wait_for "33 x 12"
wait_for "80 x 25"
key M-x  # Exit, were it taken
sleep 0.5
tmx resize-window -t cfy -x 80 -y 25
wait_for "Communications Settings"
wait_gone "needs at least"
[ ! -s "$work/run/exit-status" ] || die "a key typed under the notice reached the program"

key M-x
deadline=$((SECONDS + limit_s))
while [ ! -s "$work/run/exit-status" ] && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
[ "$(cat "$work/run/exit-status" 2>/dev/null)" = 0 ] || die "cfywin did not end cleanly"

# Without a terminal on one side, start-up says which. A server of its own: a new one on
# the socket of a server still ending may meet it there and fail.
tmx kill-server
sock="$work/tmux-again.sock"
tmx new-session -d -s cfy -x 80 -y 25 -c "$work/run" \
    "'$build/cfywin' | cat; echo \"status \${PIPESTATUS[0]}\"; '$build/cfywin' < /dev/null; echo \"status \$?\"; sleep 600"
wait_for "cfywin: standard output is not a terminal;"
wait_for "cfywin: standard input is not a terminal;"
[ "$(screen | grep -c '^status 1$')" = 2 ] || die "start-up without a terminal did not fail"
screen | grep -q "80 x 25" && die "start-up without a terminal blamed the terminal's size"
echo "tui_plain_terminal: passed"
