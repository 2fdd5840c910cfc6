#!/usr/bin/env bash
# SIGTERM and SIGHUP (the terminal closed) end the terminal program as Exit does, in the
# middle of a file it receives: no temporary file stays in the PC folder, nothing of the
# file is kept, and the log ends with its closing line. Needs tmux and the three
# programs in $CFY_BUILD.
set -euo pipefail
name=signal_exit
. "$(dirname "$0")/lib/session.bash"
show_context() { echo "---- cfyremote"; cat "$work/cfyremote.log" || true; echo "---- log"; cat "$work/run/CFYWIN.LOG" || true; }

mkdir -p "$work/mac" "$work/pc" "$work/run"
{ printf '{\\rtf1\\ansi '; for i in $(seq 3000); do printf 'Line %d of a long report.\\par\n' "$i"; done; printf '}\n'; } > "$work/mac/REPORT.RTF"

start_line_and_peer --baud 19200

for sig in TERM HUP; do
    rm -f "$work/run/exit-status" "$work/run/cfywin.pid" "$work/run/CFYWIN.LOG"
    tmx kill-session -t cfy 2>/dev/null || true
    tmx new-session -d -s cfy -x 80 -y 25 -c "$work/run" \
        "env -u NVTRACE CFY_COM1='$work/com1' CFY_DRIVES='C=$work/pc' TERM=xterm-256color sh -c 'echo \$\$ > cfywin.pid; exec \"$build/cfywin\"'; echo \$? > exit-status; sleep 600"
    wait_for "Communications Settings"

    # Connect, choose Text from Rich Text (RTF), Macintosh to PC, and fetch the report.
    connect_text_and_rtf
    fetch_translated REPORT.RTF FETCHED.TXT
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
