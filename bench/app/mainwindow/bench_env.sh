# Shared by startup.sh and idle.sh: a private X server and sound server, and
# settings that keep every service address on a closed loopback port, so
# nothing leaves the machine. Sourced, not run. Sets BENCH_WORK (removed by
# bench_cleanup) and exports DISPLAY, PULSE_SERVER and PARLANE_SETTINGS.

BENCH_WORK="$(mktemp -d /tmp/parlane-bench.XXXXXX)"
bench_xvfb_pid=""
bench_pulse_pid=""

bench_cleanup() {
    if [ -n "$bench_pulse_pid" ]; then kill "$bench_pulse_pid" 2>/dev/null || true; wait "$bench_pulse_pid" 2>/dev/null || true; fi
    if [ -n "$bench_xvfb_pid" ]; then kill "$bench_xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$BENCH_WORK"
}

# $DISPLAY when set, else a private Xvfb.
bench_start_x() {
    if [ -n "${DISPLAY:-}" ]; then return 0; fi
    local n
    for n in $(seq 130 160); do
        if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then break; fi
    done
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >"$BENCH_WORK/xvfb.log" 2>&1 &
    bench_xvfb_pid=$!
    export DISPLAY=":$n"
    for _ in $(seq 1 50); do
        if xdpyinfo >/dev/null 2>&1; then return 0; fi
        sleep 0.1
    done
    echo "Xvfb did not start" >&2
    return 1
}

# A private PulseAudio like a desktop's: a playback device (null sink, the
# default) and a microphone that always delivers sound (a sine source, the
# default input).
bench_start_pulse() {
    local dir="$BENCH_WORK/pulse"
    mkdir -p "$dir/runtime" "$dir/state"
    chmod 700 "$dir" "$dir/runtime"
    cat >"$dir/server.pa" <<PA
.fail
load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/native
load-module module-null-sink sink_name=bench_speakers rate=48000 channels=2
load-module module-sine-source source_name=bench_mic rate=16000 frequency=440
set-default-sink bench_speakers
set-default-source bench_mic
PA
    XDG_RUNTIME_DIR="$dir/runtime" PULSE_RUNTIME_PATH="$dir/runtime" \
        PULSE_STATE_PATH="$dir/state" HOME="$dir" \
        pulseaudio --system=false --daemonize=no --exit-idle-time=-1 \
            --disallow-exit --use-pid-file=false -n -F "$dir/server.pa" \
            >"$dir/pulseaudio.log" 2>&1 &
    bench_pulse_pid=$!
    export PULSE_SERVER="unix:$dir/native"
    for _ in $(seq 1 50); do
        if pactl info >/dev/null 2>&1; then return 0; fi
        sleep 0.1
    done
    echo "PulseAudio did not start" >&2
    cat "$dir/pulseaudio.log" >&2
    return 1
}

# Every address-like value of services.ini goes to a closed local port.
bench_settings() {
    local services="$1"
    awk '
        /^\[/ { print; next }
        /^[A-Za-z0-9_]+[ \t]*=[ \t]*(https?|wss?):\/\// {
            split($0, kv, "="); key = kv[1]; gsub(/[ \t]/, "", key)
            print key "=http://127.0.0.1:9"
        }
    ' "$services" >"$BENCH_WORK/settings.ini"
    export PARLANE_SETTINGS="$BENCH_WORK/settings.ini"
}

# Fresh per-user folders for run $1.
bench_fresh_home() {
    export XDG_DATA_HOME="$BENCH_WORK/run$1/data" XDG_CONFIG_HOME="$BENCH_WORK/run$1/config"
    mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
}

bench_median() {
    sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
