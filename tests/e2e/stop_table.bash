#!/usr/bin/env bash
# Stop and the other ways out, as a person uses them, one row of a table per run:
#   stop_table.bash ROW PEER
# PEER is "ours" (cfyremote answer), "literal" (cfyremote answer --literal) or "ending"
# (the literal peer that ends its answering when a block fails all its tries). A Stop row
# is OP:POINT: OP is get, put (Text to Rich Text (RTF) and back) or translate (Text to
# Rich Text (RTF) on the PC, by way of the Macintosh: PC ===>> PC), POINT where the peer
# holds still once (cfyremote --pause-at) so that Stop lands while the PC waits there.
# After the Stop the screen must say at once that the stop is under way; the stop ends
# with error 105, Done closes Conversion Status at once, the link was never started
# again, no part file is left on the peer, and then a listing and the same file moved
# whole work on the same connection. The other rows (see `case` below) end a wait or the
# connection and check that the next listing and transfer work, or that the connection
# comes up again. Rows are registered one by one in tests/CMakeLists.txt.
set -euo pipefail
row=${1:?row}
peer=${2:?peer: ours, literal or ending}
name="stop_table $row $peer"
. "$(dirname "$0")/lib/session.bash"
show_context() {
    echo "---- rows"
    tmx capture-pane -p -e -t cfy | grep -E "LONG|LETTER|Selected" | cat -v || true
    echo "---- cfyremote"
    cat "$work/cfyremote.log" || true
}

pause_ms=3000
mkdir -p "$work/mac/Inbox" "$work/pc" "$work/run"
# A text of a dozen blocks, its last line a mark that only a whole file carries.
for i in $(seq 1 900); do printf 'Line %04d of the long notes, to move in many blocks.\r\n' "$i"; done > "$work/pc/LONG.TXT"
printf 'END OF THE NOTES\r\n' >> "$work/pc/LONG.TXT"
{
    printf '{\\rtf1\\ansi\\deff0\n'
    for i in $(seq 1 900); do printf 'Line %04d of the long letter, to move in many blocks.\\par\n' "$i"; done
    printf 'END OF THE LETTER\\par\n}\n'
} > "$work/mac/LETTER.RTF"

peer_options=()
case "$peer" in
literal) peer_options+=(--literal) ;;
ending) peer_options+=(--literal --end-on-failure) ;;
esac
case "$row" in
get:* | put:* | translate:*) peer_options+=(--pause-at "${row#*:}" --pause-ms "$pause_ms") ;;
folder:*) peer_options+=(--pause-at folder --pause-ms "$pause_ms") ;;
disconnect:during) peer_options+=(--pause-at ack --pause-ms "$pause_ms") ;;
esac

start_line() {
    "$build/linesim" --a "$work/com1" --b "$work/mac-line" > "$work/linesim.out" 2>&1 &
    pids+=($!)
    for _ in $(seq 200); do grep -q ready "$work/linesim.out" 2>/dev/null && break; sleep 0.05; done
    grep -q ready "$work/linesim.out" || die "linesim did not start"
}
start_peer() {  # the peer on the far end of the line, with the row's options
    local password
    password=$(sed -n 's/^CFY_DEFAULT_PASSWORD:[A-Z]*=//p' "$build/CMakeCache.txt")
    "$build/cfyremote" answer --port "$work/mac-line" --volume "HD=$work/mac" --password "${password:- }" \
        "${peer_options[@]}" >> "$work/cfyremote.log" 2>&1 &
    pids+=($!)
}
start_cfywin() {
    rm -f "$work/run/exit-status"
    tmx new-session -d -s cfy -x 80 -y 25 -c "$work/run" \
        "env -u NVTRACE CFY_COM1='$work/com1' CFY_DRIVES='C=$work/pc' TERM=xterm-256color '$build/cfywin'; echo \$? > exit-status; sleep 600"
    wait_for "Communications Settings"
}
# Connect; the first time Text and Rich Text (RTF) are chosen on Set Translators.
connect() {
    connect_text_and_rtf
    focus_text " OK "
    key Enter
    wait_for "Select Files:  PC ===>> Mac"
}
touch "$work/cfyremote.log"
start_line
case "$row" in
please-wait:*) ;;
*)
    start_peer
    start_cfywin
    connect
    ;;
esac

ms() { date +%s%3N; }
peer_said() { grep -qF -- "$1" "$work/cfyremote.log"; }
wait_peer() {  # TEXT: the peer's log shows TEXT
    local deadline=$((SECONDS + limit_s))
    while [ $SECONDS -lt $deadline ]; do
        peer_said "$1" && return 0
        sleep 0.05
    done
    die "the peer never said '$1'"
}
link_starts() { grep -c "link started" "$work/cfyremote.log" || true; }

# Sends LONG.TXT as RTF under the name typed (from Select Files, PC ===>> Mac).
start_put() { convert_long_txt "New Macintosh File Name for:" 20 "$1"; }

# Selects LONG.TXT in the PC list (once: a run keeps its selection), presses Convert +
# Transfer and answers the name prompt PROMPT with NAME, erasing ERASE characters first.
convert_long_txt() {  # PROMPT ERASE NAME
    if ! screen | grep -qF "Selected 1 Files"; then
        focus_list 2 38
        caret_to "LONG.TXT"
        key Space
    fi
    wait_for "Selected 1 Files, 47 K"
    key M-v
    wait_for "$1"
    for _ in $(seq 1 "$2"); do key BSpace; done
    tmx send-keys -t cfy -l "$3"
    key Enter
}
# Turns to PC ===>> PC (Options, Local PC Files) once, and has LONG.TXT translated into
# the PC folder under the name typed.
start_translate() {
    if ! screen | grep -qF "PC ===>> PC"; then
        key F10
        key o
        wait_for "Local PC Files"
        key Up
        key Enter
        wait_for "Select Files:  PC ===>> PC"
    fi
    convert_long_txt "New IBM PC File Name for:" 14 "$1"
}
# Turns to PC <<=== Mac and fetches LETTER.RTF as text under the name typed.
start_get() {
    key M-t
    wait_for "IBM PC Formats"
    fetch_translated "LETTER.RTF" "$1"
}
# Fetches again, the direction already PC <<=== Mac.
get_again() {
    focus_list 40 76
    caret_to "LETTER.RTF"
    key Space
    key M-v
    wait_for "New IBM PC File Name for:"
    for _ in $(seq 1 14); do key BSpace; done
    tmx send-keys -t cfy -l "$1"
    key Enter
}
done_closes() {  # Done closes Conversion Status within 2 s
    local t0
    t0=$(ms)
    key Enter
    local deadline=$(($(ms) + 2000))
    while screen | grep -qF "Conversion Status"; do
        [ "$(ms)" -lt "$deadline" ] || die "Done did not close Conversion Status within 2 s"
        sleep 0.05
    done
    echo "Done closed Conversion Status in $(($(ms) - t0)) ms"
}
# A listing on the same connection: into the Inbox folder of the Macintosh volume.
list_inbox() {
    focus_list 40 76
    caret_to "\\[ Inbox \\]"
    key Space
    key M-n
    wait_for "HD:\\Inbox"
    screen | grep -qF "Remote File System Error" && die "the listing failed"
    return 0
}

stop_now() {  # presses Stop and checks that the screen says so within 1 s
    local t0
    t0=$(ms)
    key M-s
    local deadline=$((t0 + 1000))
    until screen | grep -qF "Stopping..."; do
        [ "$(ms)" -lt "$deadline" ] || die "the screen did not show the stop under way within 1 s"
        sleep 0.02
    done
}

stop_row() {  # OP POINT
    local op=$1 point=$2 t_end
    case $op in
    put) start_put "STOPPED.RTF" ;;
    get) start_get "STOPPED.TXT" ;;
    translate) start_translate "STOPPED.RTF" ;;
    esac
    wait_peer "pausing at $point"
    stop_now
    wait_for "TRANSLATION ERROR = 105"
    t_end=$(ms)
    screen | grep -qF "Cancelled at your request" || die "the stop is not told as one"
    ! screen | grep -E '\] +[0-9]+%' | grep -q ' left' || die "time left still shown after the stop"
    echo "Done pressed $(($(ms) - t_end)) ms after the stop ended"
    done_closes
    [ "$(link_starts)" = 1 ] || die "the link was started again ($(link_starts) link starts)"
    ls -A "$work/mac" | grep -q '^\.cfy-' && die "a part file is left on the Macintosh: $(ls -A "$work/mac")"
    [ ! -e "$work/mac/STOPPED.RTF" ] || grep -q 'END OF THE NOTES' "$work/mac/STOPPED.RTF" ||
        die "a stopped put left a partial STOPPED.RTF"
    for f in STOPPED.TXT STOPPED.RTF; do
        [ ! -e "$work/pc/$f" ] || die "a stopped transfer left a partial $f on the PC"
    done
    if [ "$op" = translate ]; then
        # The same file again, whole; then back to the Macintosh side for a listing.
        start_translate "WHOLE.RTF"
        wait_for "Completed"
        done_closes
        grep -q 'END OF THE NOTES' "$work/pc/WHOLE.RTF" || die "WHOLE.RTF did not arrive whole"
        key F10
        key o
        wait_for "Remote Mac Files"
        key Up
        key Up
        key Enter
        wait_for "Select Files:  PC ===>> Mac"
        list_inbox
    fi
    [ "$op" = translate ] || list_inbox
    if [ "$op" = put ]; then
        start_put "WHOLE.RTF"
        wait_for "Completed"
        done_closes
        grep -q 'END OF THE NOTES' "$work/mac/Inbox/WHOLE.RTF" || die "WHOLE.RTF did not arrive whole"
    elif [ "$op" = get ]; then
        # Back to the volume, where the letter is, then the same file again.
        focus_list 40 76
        caret_to "/  Remote Root"
        key Space
        key M-n
        wait_for "LETTER.RTF"
        get_again "WHOLE.TXT"
        wait_for "Completed"
        done_closes
        grep -q 'END OF THE LETTER' "$work/pc/WHOLE.TXT" || die "WHOLE.TXT did not arrive whole"
    fi
    [ "$(link_starts)" = 1 ] || die "the link was started again ($(link_starts) link starts)"
}

# A listing, then LONG.TXT sent whole, on the connection there is.
listing_and_whole_put() {
    list_inbox
    start_put "WHOLE.RTF"
    wait_for "Completed"
    done_closes
    grep -q 'END OF THE NOTES' "$work/mac/Inbox/WHOLE.RTF" || die "WHOLE.RTF did not arrive whole"
}

# Esc or Cancel in Please Wait while the PC calls a Macintosh that does not answer yet;
# then the Macintosh answers and the next Connect works.
please_wait_row() {
    start_cfywin
    key M-n
    wait_for "Try 1 of"
    if [ "$1" = esc ]; then key Escape; else key Enter; fi
    wait_gone "Please Wait"
    wait_for "Communications Settings"
    start_peer
    connect
    listing_and_whole_put
}

# Stop or Esc in the Modem Connection dialog ("Waiting for the Remote...") while a folder
# opens on a Macintosh that is slow to answer: the request ends; the next listing starts
# the link again, logs on again, and works, and so does a transfer.
folder_row() {
    focus_list 40 76
    caret_to "\\[ Inbox \\]"
    key Space
    key M-n
    wait_for "Waiting for the Remote..."
    if [ "$1" = stop ]; then key M-s; else key Escape; fi
    wait_gone "Waiting for the Remote..."
    sleep $((pause_ms / 1000 + 1))
    # Back to the volume's root: the link starts again and the PC logs on again first.
    focus_list 40 76
    caret_to "/  Remote Root"
    key Space
    key M-n
    limit_s=60 wait_for "LETTER.RTF"
    [ "$(grep -c "log-on accepted" "$work/cfyremote.log")" = 2 ] || die "the PC did not log on again after the link start"
    listing_and_whole_put
}

# DisConnect pressed while a file moves is not taken (Select Files waits for the run):
# the file arrives whole and the connection goes on.
disconnect_during_row() {
    start_put "DURING.RTF"
    wait_peer "pausing at ack"
    key M-c
    wait_for "Completed"
    done_closes
    grep -q 'END OF THE NOTES' "$work/mac/DURING.RTF" || die "DURING.RTF did not arrive whole"
    screen | grep -qF "Select Files:  PC ===>> Mac" || die "the connection did not go on"
    listing_and_whole_put
}

# DisConnect after a transfer says good-bye; Connect again works.
disconnect_after_row() {
    start_put "FIRST.RTF"
    wait_for "Completed"
    done_closes
    key M-c
    wait_for "Communications Settings"
    wait_peer "the PC said good-bye"
    key M-n
    wait_for "Select Files:  PC ===>> Mac"
    listing_and_whole_put
}

# Quitting while on-line asks first; Yes ends the connection with a good-bye and the
# program cleanly; a new start connects again.
quit_row() {
    key M-F4
    wait_for "do you really want to Quit?"
    focus_text "Yes"
    key Enter
    local deadline=$((SECONDS + limit_s))
    while [ ! -s "$work/run/exit-status" ] && [ $SECONDS -lt $deadline ]; do sleep 0.1; done
    [ "$(cat "$work/run/exit-status" 2>/dev/null)" = 0 ] || die "cfywin did not end cleanly"
    wait_peer "the PC said good-bye"
    tmx kill-session -t cfy
    start_cfywin
    connect
    listing_and_whole_put
}

case "$row" in
get:* | put:* | translate:*) stop_row "${row%%:*}" "${row#*:}" ;;
please-wait:*) please_wait_row "${row#*:}" ;;
folder:*) folder_row "${row#*:}" ;;
disconnect:during) disconnect_during_row ;;
disconnect:after) disconnect_after_row ;;
quit:online) quit_row ;;
*) die "no row $row" ;;
esac
echo "$name: passed"
