# Helpers for driving cfywin in a tmux pane. The caller sets $sock (the tmux socket) and
# $limit_s (seconds any one wait may take), names its session "cfy", and may define
# show_context to print more when a step fails.

tmx() { tmux -S "$sock" "$@"; }
screen() { tmx capture-pane -p -t cfy; }
die() {
    echo "FAIL: $*" >&2
    echo "---- screen" >&2
    screen >&2 || true
    if declare -F show_context >/dev/null; then show_context >&2; fi
    exit 1
}
wait_for() {  # TEXT: polls the screen until it shows TEXT
    local deadline=$((SECONDS + limit_s))
    while [ $SECONDS -lt $deadline ]; do
        screen | grep -qF -- "$1" && return 0
        sleep 0.1
    done
    die "the screen never showed '$1'"
}
wait_gone() {  # TEXT: polls the screen until it no longer shows TEXT
    local deadline=$((SECONDS + limit_s))
    while [ $SECONDS -lt $deadline ]; do
        screen | grep -qF -- "$1" || return 0
        sleep 0.1
    done
    die "the screen still shows '$1'"
}
key() { tmx send-keys -t cfy "$@"; sleep 0.1; }
cursor() { tmx display -p -t cfy '#{cursor_x} #{cursor_y}'; }
# Tabs until the focus (the terminal cursor) is on the control whose text starts near it.
focus_text() {
    local i x y line
    for i in $(seq 1 20); do
        read -r x y < <(cursor)
        line=$(screen | sed -n "$((y + 1))p")
        [[ "${line:$((x > 3 ? x - 3 : 0)):14}" == *"$1"* ]] && return 0
        key Tab
    done
    die "no focus reached '$1'"
}
# Tabs until the focus is inside the list that fills columns FIRST..LAST.
focus_list() {
    local i x y
    for i in $(seq 1 20); do
        read -r x y < <(cursor)
        [ "$x" -ge "$1" ] && [ "$x" -le "$2" ] && [ "$y" -ge 4 ] && [ "$y" -le 18 ] && return 0
        key Tab
    done
    die "no focus reached the list at columns $1-$2"
}
# Moves the caret (drawn bold and underlined) of the focused list to the row TEXT: down
# first, then up.
caret_on() { tmx capture-pane -p -e -t cfy | grep -qE $'\e\\[1;4m(\e\\[[0-9;]*m)* *'"$1"; }
caret_to() {
    local i direction
    for direction in Down Up; do
        for i in $(seq 1 120); do
            caret_on "$1" && return 0
            key "$direction"
        done
    done
    die "the caret never reached '$1'"
}

