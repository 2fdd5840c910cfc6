# Shared by the benchmarks that run Kermit beside the program.

# C-Kermit at its best on a clean 8-bit line: long packets, a full sliding window,
# streaming (the line is declared reliable), no control-character prefixing, binary.
kermit_settings() {  # LINE
    cat <<EOF
set line $(readlink -f "$1")
set carrier-watch off
set flow none
set parity none
set delay 0
set file type binary
set receive packet-length 9024
set send packet-length 9024
set window 32
set reliable on
set streaming on
set prefixing none
set control unprefix all
set transfer display none
set exit hangup off
EOF
}
