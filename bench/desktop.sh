# Helpers of the benchmark scripts that run a program on an X server.
# Sourced, not run.

# Starts a private Xvfb when no display is set and exports DISPLAY; its
# process id goes to BENCH_XVFB_PID (empty when none was started).
# Usage: bench_start_xvfb <work folder>
bench_start_xvfb() {
    BENCH_XVFB_PID=""
    if [ -n "${DISPLAY:-}" ]; then return 0; fi
    local n
    for n in $(seq 130 160); do
        if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then break; fi
    done
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >"$1/xvfb.log" 2>&1 &
    BENCH_XVFB_PID=$!
    export DISPLAY=":$n"
    for _ in $(seq 1 50); do
        if xdpyinfo >/dev/null 2>&1; then return 0; fi
        sleep 0.1
    done
}

# Writes a settings file in which every address-like value of services.ini
# goes to a closed port on this machine (its scheme kept), so nothing leaves
# the machine.
# Usage: bench_closed_port_settings <services.ini> <settings file>
bench_closed_port_settings() {
    awk '
        /^\[/ { print; next }
        /^[A-Za-z0-9_]+[ \t]*=[ \t]*(https?|wss?):\/\// {
            split($0, kv, "="); key = kv[1]; gsub(/[ \t]/, "", key)
            sub(/:\/\/.*/, "", kv[2]); gsub(/[ \t]/, "", kv[2])
            print key "=" kv[2] "://127.0.0.1:9/"
        }
    ' "$1" >"$2"
}

# The median of the numbers on standard input (one a line).
bench_median() {
    sort -n | awk '{ v[NR] = $1 } END {
        if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
