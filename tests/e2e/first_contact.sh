#!/usr/bin/env bash
# What a new user meets first, typed in a real terminal, once against `cfyremote answer`
# and once against `cfyremote answer --literal`: the password typed over the one shown
# in Set Communications is the one that logs on; a name prompt cancelled leaves no line
# in the log; Rename in the Overwrite question offers the next free name, selected; Exit
# while on-line writes one Communications Error Summary. Needs tmux and the three
# programs in $CFY_BUILD.
set -euo pipefail
name=first_contact
. "$(dirname "$0")/lib/session.bash"
show_context() { echo "---- cfyremote"; cat "$work/cfyremote.log" || true; echo "---- log"; cat "$work/run/CFYWIN.LOG" || true; }

# Tabs until the focus is in the PassWord field, the one control of its row.
focus_password() {
    local i x y
    for i in $(seq 1 20); do
        read -r x y < <(cursor)
        screen | sed -n "$((y + 1))p" | grep -q "PassWord:" && return 0
        key Tab
    done
    die "no focus reached the PassWord field"
}

count() { grep -c -- "$1" "$work/run/CFYWIN.LOG" || true; }

rounds=0
round() {  # PEER_OPTION...: one whole first contact against the peer started so
    peer_options=("$@")
    peer_password=svcpw
    tmx kill-server 2>/dev/null || true
    # A server of its own: a new one on the socket of a server still ending may meet it.
    rounds=$((rounds + 1))
    sock="$work/tmux-$rounds.sock"
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    pids=()
    rm -rf "$work/mac" "$work/pc" "$work/run" "$work/com1" "$work/mac-line"
    mkdir -p "$work/mac" "$work/pc" "$work/run"
    printf 'Notes for the PC side.\r\nBring the disks on Monday.\r\n' > "$work/pc/NOTES.TXT"
    start_line_and_peer
    tmx new-session -d -s cfy -x 80 -y 25 -c "$work/run" \
        "env -u NVTRACE CFY_COM1='$work/com1' CFY_DRIVES='C=$work/pc' TERM=xterm-256color '$build/cfywin'; echo \$? > exit-status; sleep 600"
    wait_for "Communications Settings"

    # The password field shows the default; what is typed replaces it.
    key M-c
    wait_for "PassWord:"
    focus_password
    tmx send-keys -t cfy -l svcpw
    sleep 0.2
    screen | grep -qE 'PassWord:  \*{5}([^*]|$)' || die "the PassWord field does not show the five characters typed"
    focus_text "OK"
    key Enter
    wait_gone "PassWord:"

    # Connect logs on with it.
    connect_text_and_rtf
    focus_text " OK "
    key Enter
    wait_for "Select Files:  PC ===>> Mac"

    # A name prompt cancelled: no transfer, no line for it.
    focus_list 2 38
    caret_to "NOTES.TXT"
    key Space
    key M-v
    wait_for "New Macintosh File Name for:"
    key Escape
    wait_gone "New Macintosh File Name for:"
    [ "$(count 'Transferring and Translating')" = 0 ] || die "a run cancelled at its name prompt left a line in the log"

    # Sent, then fetched back onto its own name: Rename offers NOTES1.TXT, selected.
    key M-v
    wait_for "New Macintosh File Name for:"
    key Enter
    wait_for "Completed"
    key Enter
    wait_gone "Conversion Status"
    key M-t
    wait_for "IBM PC Formats"
    key M-d
    wait_for "PC <<=== Mac"
    focus_text " OK "
    key Enter
    wait_for "Select Files:  PC <<=== Mac"
    focus_list 40 76
    caret_to "NOTES.TXT \\(RTF\\)"
    key Space
    key M-v
    wait_for "New IBM PC File Name for:"
    key Enter
    wait_for "Overwrite Output File?"
    key M-r
    wait_gone "Overwrite Output File?"
    wait_for "New IBM PC File Name for:"
    screen | grep -q "NOTES1\.TXT_" || die "Rename did not offer NOTES1.TXT"
    tmx send-keys -t cfy -l "X.TXT"
    sleep 0.2
    screen | grep -q " X\.TXT_" || die "the name offered was not selected: typing did not replace it"
    for _ in 1 2 3 4 5; do key BSpace; done
    tmx send-keys -t cfy -l "NOTES1.TXT"
    key Enter
    wait_for "Completed"
    cmp -s "$work/pc/NOTES1.TXT" "$work/pc/NOTES.TXT" || die "NOTES1.TXT is not the text that was sent"
    key Enter
    wait_gone "Conversion Status"

    # Exit while on-line: Yes, and one summary.
    key M-f
    wait_for "Set Defaults"
    key x
    wait_for "do you really want to Quit?"
    focus_text "Yes"
    key Enter
    local deadline=$((SECONDS + limit_s))
    while [ ! -s "$work/run/exit-status" ] && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
    [ "$(cat "$work/run/exit-status" 2>/dev/null)" = 0 ] || die "cfywin did not end cleanly"
    [ "$(count 'Communications Error Summary')" = 1 ] || die "the log has $(count 'Communications Error Summary') summaries"
    grep -q "Connected to Remote computer" "$work/run/CFYWIN.LOG" || die "the log lacks the connection"
}

round
round --literal
echo "first_contact: passed"
