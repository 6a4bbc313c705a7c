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

start_test_services() {
    start_xvfb
}

stop_test_services() {
    if [ -n "${XVFB_PID:-}" ]; then kill "$XVFB_PID" 2>/dev/null || true; fi
    rm -rf "$PARLANE_TEST_RUNTIME"
}
