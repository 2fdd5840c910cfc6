# What the end-to-end scripts share: a scratch folder and tmux socket cleaned up at exit,
# the line simulator with the peer answering on its far end, and the first Set
# Translators choice of a connection (Text and Rich Text (RTF), PC ===>> Mac) and a fetch
# back with translation. The caller
# sets $name and `set -euo pipefail` first.

build=$(cd "${CFY_BUILD:?set CFY_BUILD to the build folder}" && pwd)
for p in cfywin cfyremote linesim; do [ -x "$build/$p" ] || { echo "$name: no $build/$p" >&2; exit 1; }; done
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

. "$(dirname "${BASH_SOURCE[0]}")/tmux_helpers.bash"

# linesim between $work/com1 and $work/mac-line (with the given options), and the peer
# answering on the far end with the volume HD in $work/mac. The caller may set
# $peer_password (else the build's installation default) and the array $peer_options
# (such as --literal).
peer_options=()
start_line_and_peer() {
    "$build/linesim" --a "$work/com1" --b "$work/mac-line" "$@" > "$work/linesim.out" 2>&1 &
    pids+=($!)
    for _ in $(seq 200); do grep -q ready "$work/linesim.out" 2>/dev/null && break; sleep 0.05; done
    grep -q ready "$work/linesim.out" || die "linesim did not start"
    # The PC logs on with the build's installation default password, a blank when that is empty.
    local password
    password=$(sed -n 's/^CFY_DEFAULT_PASSWORD:[A-Z]*=//p' "$build/CMakeCache.txt")
    "$build/cfyremote" answer "${peer_options[@]}" --port "$work/mac-line" --volume "HD=$work/mac" \
        --password "${peer_password:-${password:- }}" > "$work/cfyremote.log" 2>&1 &
    pids+=($!)
}

# Connect with no translators chosen yet: Set Translators opens by itself; Text on the PC
# side and Rich Text (RTF) on the Macintosh side are chosen, the direction PC ===>> Mac.
connect_text_and_rtf() {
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
}

# From Select Files, PC ===>> Mac: turns the direction round and fetches the Macintosh
# file whose row matches the pattern MACROW, translated, under the PC name PCNAME.
fetch_translated() {
    key M-d
    wait_for "PC <<=== Mac"
    focus_text " OK "
    key Enter
    wait_for "Select Files:  PC <<=== Mac"
    focus_list 40 76
    caret_to "$1"
    key Space
    key M-v
    wait_for "New IBM PC File Name for:"
    for _ in $(seq 1 14); do key BSpace; done
    tmx send-keys -t cfy -l "$2"
    key Enter
}
