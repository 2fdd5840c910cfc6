#!/usr/bin/env bash
# A whole Control run in a real terminal: cfywin connects over linesim to cfyremote answer,
# Text to Rich Text (RTF) is chosen on Set Translators, two PC files are selected and
# converted onto the Macintosh volume (checked there with their type and creator), and one
# is fetched back and translated to the PC. Needs tmux and the three programs in $CFY_BUILD.
set -euo pipefail
name=control_transfer
. "$(dirname "$0")/lib/session.bash"
show_context() { echo "---- cfyremote"; cat "$work/cfyremote.log" || true; }

mkdir -p "$work/mac" "$work/pc" "$work/run"
printf 'Notes for the PC side.\r\nBring the disks on Monday.\r\n' > "$work/pc/NOTES.TXT"
printf 'Shopping list:\r\npaper\r\nink\r\n' > "$work/pc/LIST.TXT"

start_line_and_peer
tmx new-session -d -s cfy -x 80 -y 25 -c "$work/run" \
    "env -u NVTRACE CFY_COM1='$work/com1' CFY_DRIVES='C=$work/pc' TERM=xterm-256color '$build/cfywin'; echo \$? > exit-status; sleep 600"
wait_for "Communications Settings"

connect_text_and_rtf
focus_text " OK "
key Enter
wait_for "Select Files:  PC ===>> Mac"

# Select both PC files and send them translated.
focus_list 2 38
caret_to "LIST.TXT"
key Space
caret_to "NOTES.TXT"
key Space
wait_for "Selected 2 Files"
key M-v
wait_for "New Macintosh File Name for:"
key Enter
wait_for "New Macintosh File Name for:"
key Enter
wait_for "File 2 of 2"
wait_for "Completed"
screen | grep -qE '\] 100%  0:00 left' || die "the bar of the last file did not end full"
screen | grep -qE '[0-9,]+ of [0-9,]+ bytes  [0-9,]+ bytes/s' || die "no bytes and rate under the bar"
key Enter
for f in "LIST.TXT (RTF)" "NOTES.TXT (RTF)"; do
    [ -f "$work/mac/$f" ] || die "no '$f' on the Macintosh volume"
    grep -q '^{\\rtf1' "$work/mac/$f" || die "'$f' is not RTF"
    [ "$(head -c 46 "$work/mac/._$f" | tail -c 8)" = "TEXTMSWD" ] || die "'$f' lacks type TEXT and creator MSWD"
done
grep -q 'Bring the disks on Monday' "$work/mac/NOTES.TXT (RTF)" || die "the RTF lost its text"

# Fetch one back, translated to Text on the PC under a new name.
key M-t
wait_for "IBM PC Formats"
fetch_translated "NOTES.TXT \\(RTF\\)" BACK.TXT
wait_for "Completed"
cmp -s "$work/pc/BACK.TXT" "$work/pc/NOTES.TXT" || die "BACK.TXT is not the text that was sent"

# DisConnect and exit: the log has the connection and the summary.
key Enter
key M-c
wait_for "Communications Settings"
key M-x
deadline=$((SECONDS + limit_s))
while [ ! -s "$work/run/exit-status" ] && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
[ "$(cat "$work/run/exit-status" 2>/dev/null)" = 0 ] || die "cfywin did not end cleanly"
grep -q "Connected to Remote computer" "$work/run/CFYWIN.LOG" || die "the log lacks the connection"
grep -q "Communications Error Summary" "$work/run/CFYWIN.LOG" || die "the log lacks the summary"
echo "control_transfer: passed"
