#!/usr/bin/env bash
# Drives the real program in a tmux pane of 80 x 25: the Control screen shows, the File
# menu opens by F10 and by Alt+F and closes by Esc, and both Alt+F4 and File > Exit end the
# program with the log file closed. Needs tmux and $CFY_BUILD/cfywin.
set -euo pipefail

build=${CFY_BUILD:?set CFY_BUILD to the build folder that holds cfywin}
bin="$(cd "$build" && pwd)/cfywin"
[ -x "$bin" ] || { echo "tui_smoke: no program at $bin" >&2; exit 1; }
command -v tmux >/dev/null || { echo "tui_smoke: tmux is not installed" >&2; exit 1; }

export LANG=C.UTF-8
work="$(mktemp -d)"
# The server's socket lives in the temporary folder, so nothing of the run outlasts it.
# Each run has its own server: a new session on the socket of a server that is still
# shutting down fails with "server exited unexpectedly".
sock="$work/tmux-0.sock"
tmx() { tmux -S "$sock" "$@"; }
cleanup() {
    for s in "$work"/tmux-*.sock; do tmux -S "$s" kill-server 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

limit_s=${CFY_E2E_WAIT:-10}
failures=0
fail() {
    echo "FAIL: $*" >&2
    echo "---- screen" >&2
    tmx capture-pane -p -t cfy 2>/dev/null >&2 || true
    failures=$((failures + 1))
}

# Polls the screen until `grep -F` finds (or, with "!", no longer finds) the text.
wait_screen() {
    local want=present text=$1
    if [ "$1" = "!" ]; then want=absent; text=$2; fi
    local deadline=$((SECONDS + limit_s))
    while [ $SECONDS -lt $deadline ]; do
        if tmx capture-pane -p -t cfy 2>/dev/null | grep -qF -- "$text"; then
            [ $want = present ] && return 0
        else
            [ $want = absent ] && return 0
        fi
        sleep 0.1
    done
    return 1
}

# Polls until the program has ended and its exit status has been written.
wait_exit() {
    local deadline=$((SECONDS + limit_s))
    while [ $SECONDS -lt $deadline ]; do
        [ -s "$run/exit-status" ] && return 0
        sleep 0.1
    done
    return 1
}

start() {
    run="$work/$1"
    mkdir -p "$run"
    tmx kill-server 2>/dev/null || true
    sock="$work/tmux-$1.sock"
    tmx new-session -d -s cfy -x 80 -y 25 -c "$run" \
        "env -u NVTRACE -u NVOPTIONS TERM=xterm-256color '$bin'; echo \$? > exit-status; sleep 600"
    wait_screen "Crossferry/PC" || fail "$1: the Control screen title did not show"
    wait_screen "Communications Settings" || fail "$1: the settings summary did not show"
}

check_ended() {
    wait_exit || { fail "$1: the program did not end"; return; }
    [ "$(cat "$run/exit-status")" = 0 ] || fail "$1: exit status $(cat "$run/exit-status")"
    grep -qF "Log File Closed" "$run/CFYWIN.LOG" 2>/dev/null || fail "$1: CFYWIN.LOG lacks 'Log File Closed'"
}

# F10 and Alt+F open the File menu; Esc closes it; Alt+F4 ends the program.
start alt-f4
tmx send-keys -t cfy F10
wait_screen "Set Defaults" || fail "F10 did not open the File menu"
wait_screen "Alt+F4" || fail "the File menu does not show the Exit accelerator"
tmx send-keys -t cfy Escape
wait_screen ! "Set Defaults" || fail "Esc did not close the menu"
tmx send-keys -t cfy M-f
wait_screen "Set Defaults" || fail "Alt+F did not open the File menu"
tmx send-keys -t cfy Escape
wait_screen ! "Set Defaults" || fail "Esc did not close the menu opened by Alt+F"
wait_screen "Communications Settings" || fail "the Control screen is gone after the menu"
tmx send-keys -t cfy M-F4
check_ended alt-f4

# File > Exit by the item's marked letter.
start file-exit
tmx send-keys -t cfy M-f
wait_screen "Set Defaults" || fail "Alt+F did not open the File menu"
tmx send-keys -t cfy x
check_ended file-exit

if [ $failures -ne 0 ]; then
    echo "tui_smoke: $failures failure(s)" >&2
    exit 1
fi
echo "tui_smoke: passed"
