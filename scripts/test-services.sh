# Services the tests need, started and stopped by scripts/test.sh.
# Sourced, not run.

PARLANE_TEST_RUNTIME="$(mktemp -d /tmp/parlane-test.XXXXXX)"
export PARLANE_TEST_RUNTIME

start_xvfb() {
    local n
    for n in $(seq 90 120); do
        if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
            break
        fi
    done
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >"$PARLANE_TEST_RUNTIME/xvfb.log" 2>&1 &
    XVFB_PID=$!
    export DISPLAY=":$n"
    for _ in $(seq 1 50); do
        if xdpyinfo >/dev/null 2>&1; then return 0; fi
        sleep 0.1
    done
    echo "Xvfb did not start" >&2
    return 1
}

# A private PulseAudio server for the audio tests: a null sink as the default
# sink (its monitor is what the loopback capture records) and a pipe source
# as the default recording input, fed by the tests through a FIFO.
# Exports PULSE_SERVER, PARLANE_TEST_AUDIO_FIFO (16 kHz mono s16le) and the
# names of the sink and source.
start_pulseaudio() {
    local dir="$PARLANE_TEST_RUNTIME/pulse"
    mkdir -p "$dir/runtime" "$dir/state"
    chmod 700 "$dir" "$dir/runtime"
    PARLANE_TEST_AUDIO_FIFO="$dir/mic.fifo"
    PARLANE_TEST_AUDIO_SINK="parlane_test_sink"
    PARLANE_TEST_AUDIO_SOURCE="parlane_test_mic"
    cat >"$dir/server.pa" <<PA
.fail
load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/native
load-module module-null-sink sink_name=$PARLANE_TEST_AUDIO_SINK rate=48000 channels=2
load-module module-pipe-source source_name=$PARLANE_TEST_AUDIO_SOURCE file=$PARLANE_TEST_AUDIO_FIFO format=s16le rate=16000 channels=1
set-default-sink $PARLANE_TEST_AUDIO_SINK
set-default-source $PARLANE_TEST_AUDIO_SOURCE
PA
    XDG_RUNTIME_DIR="$dir/runtime" PULSE_RUNTIME_PATH="$dir/runtime" \
        PULSE_STATE_PATH="$dir/state" HOME="$dir" \
        pulseaudio --system=false --daemonize=no --exit-idle-time=-1 \
            --disallow-exit --use-pid-file=false -n -F "$dir/server.pa" \
            >"$dir/pulseaudio.log" 2>&1 &
    PULSEAUDIO_PID=$!
    export PULSE_SERVER="unix:$dir/native"
    export PARLANE_TEST_AUDIO_FIFO PARLANE_TEST_AUDIO_SINK PARLANE_TEST_AUDIO_SOURCE
    for _ in $(seq 1 50); do
        if pactl info >/dev/null 2>&1; then return 0; fi
        sleep 0.1
    done
    echo "PulseAudio did not start:" >&2
    cat "$dir/pulseaudio.log" >&2
    return 1
}

start_test_services() {
    start_xvfb
    start_pulseaudio
}

stop_test_services() {
    if [ -n "${XVFB_PID:-}" ]; then kill "$XVFB_PID" 2>/dev/null || true; fi
    if [ -n "${PULSEAUDIO_PID:-}" ]; then
        kill "$PULSEAUDIO_PID" 2>/dev/null || true
        wait "$PULSEAUDIO_PID" 2>/dev/null || true
    fi
    rm -rf "$PARLANE_TEST_RUNTIME"
}
