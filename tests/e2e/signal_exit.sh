#!/usr/bin/env bash
# SIGTERM and SIGHUP (the terminal closed) end the terminal program as Exit does, in the
# middle of a file it receives: no temporary file stays in the PC folder, nothing of the
# file is kept, and the log ends with its closing line. Needs tmux and the three
# programs in $CFY_BUILD.
set -euo pipefail

build=$(cd "${CFY_BUILD:?set CFY_BUILD to the build folder}" && pwd)
for p in cfywin cfyremote linesim; do [ -x "$build/$p" ] || { echo "signal_exit: no $build/$p" >&2; exit 1; }; done
export LANG=C.UTF-8
work=$(mktemp -d)
sock="$work/tmux.sock"
pids=()
cleanup() {
    tmux -S "$sock" kill-server 2>/dev/null || true
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
limit_s=${CFY_E2E_WAIT:-20}

. "$(dirname "$0")/lib/tmux_helpers.bash"
show_context() { echo "---- cfyremote"; cat "$work/cfyremote.log" || true; echo "---- log"; cat "$work/run/CFYWIN.LOG" || true; }

mkdir -p "$work/mac" "$work/pc" "$work/run"
{ printf '{\\rtf1\\ansi '; for i in $(seq 3000); do printf 'Line %d of a long report.\\par\n' "$i"; done; printf '}\n'; } > "$work/mac/REPORT.RTF"

"$build/linesim" --a "$work/com1" --b "$work/mac-line" --baud 19200 > "$work/linesim.out" 2>&1 &
pids+=($!)
for _ in $(seq 200); do grep -q ready "$work/linesim.out" 2>/dev/null && break; sleep 0.05; done
grep -q ready "$work/linesim.out" || die "linesim did not start"
"$build/cfyremote" answer --port "$work/mac-line" --volume "HD=$work/mac" --password " " \
    > "$work/cfyremote.log" 2>&1 &
pids+=($!)

for sig in TERM HUP; do
    rm -f "$work/run/exit-status" "$work/run/cfywin.pid" "$work/run/CFYWIN.LOG"
    tmx kill-server 2>/dev/null || true
    tmx new-session -d -s cfy -x 80 -y 25 -c "$work/run" \
        "env -u NVTRACE CFY_COM1='$work/com1' CFY_DRIVES='C=$work/pc' TERM=xterm-256color sh -c 'echo \$\$ > cfywin.pid; exec \"$build/cfywin\"'; echo \$? > exit-status; sleep 600"
    wait_for "Communications Settings"

    # Connect, choose Text from Rich Text (RTF), Macintosh to PC, and fetch the report.
    key M-n
    wait_for "IBM PC Formats"
    caret_to "Text "
    key Space
    wait_for "Rich Text (RTF)"
    focus_list 44 70
    caret_to "Rich Text \\(RTF\\)"
    key Space
    key M-d
    wait_for "PC ===>> Mac"
    key M-d
    wait_for "PC <<=== Mac"
    focus_text " OK "
    key Enter
    wait_for "Select Files:  PC <<=== Mac"
    focus_list 40 76
    caret_to "REPORT.RTF"
    key Space
    key M-v
    wait_for "New IBM PC File Name for:"
    for _ in $(seq 1 14); do key BSpace; done
    tmx send-keys -t cfy -l "FETCHED.TXT"
    key Enter
    wait_for "Received Block"

    kill "-$sig" "$(cat "$work/run/cfywin.pid")"
    deadline=$((SECONDS + limit_s))
    while [ ! -s "$work/run/exit-status" ] && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
    [ "$(cat "$work/run/exit-status" 2>/dev/null)" = 0 ] || die "SIG$sig: cfywin did not end as Exit does"
    [ -z "$(find "$work/pc" -name '.*' -print -quit)" ] || die "SIG$sig: a temporary file stayed: $(ls -a "$work/pc")"
    [ ! -e "$work/pc/FETCHED.TXT" ] || die "SIG$sig: a file that did not arrive whole was kept"
    [ "$(tail -n 1 "$work/run/CFYWIN.LOG")" = "Log File Closed" ] || die "SIG$sig: the log was not closed"
    grep -q "Communications Error Summary" "$work/run/CFYWIN.LOG" || die "SIG$sig: the log lacks the summary"
done
echo "signal_exit: passed"
