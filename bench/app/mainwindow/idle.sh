#!/usr/bin/env bash
# What Parlane costs while it only waits, window shown and no session, beside
# a bare Qt window built by the same build: processor share (percent of one
# core, every thread counted) and wake-ups per second (voluntary context
# switches of all threads: every time a thread that slept was woken) over a
# window of 20 s, once with the default tab in front and once with the
# sound-source tab in front.
#
#   bench/app/mainwindow/idle.sh [build-dir] [seconds]
#
# Uses $DISPLAY when set, else a private Xvfb; always a private PulseAudio
# with a playback device and a microphone that delivers sound all the time,
# as a desktop's does. Settings point every service at a closed loopback
# port. The programs run one after the other; a machine busy with other
# work shows in both.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
seconds="${2:-20}"
parlane="$build/bin/Parlane"
bare="$build/bench/bench_bare_window"
for program in "$parlane" "$bare"; do
    if [ ! -x "$program" ]; then
        echo "$program not found (build first)" >&2
        exit 1
    fi
done

source "$here/bench_env.sh"
app_pid=""
cleanup() {
    if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; fi
    bench_cleanup
}
trap cleanup EXIT
bench_start_x
bench_start_pulse
bench_settings "$build/bin/services.ini"
export QT_QPA_PLATFORM=xcb
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --no-sandbox"
ticks=$(getconf CLK_TCK)

# Processor ticks of the process (all its threads, ended ones included).
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# Voluntary context switches of the threads alive now.
wakeups() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ { s += $2 } END { print s + 0 }'; }

# measure <label> <pid>: one window of $seconds.
measure() {
    local c0 w0 c1 w1
    c0=$(cpu_ticks "$2"); w0=$(wakeups "$2")
    sleep "$seconds"
    c1=$(cpu_ticks "$2"); w1=$(wakeups "$2")
    awk -v l="$1" -v c=$((c1 - c0)) -v w=$((w1 - w0)) -v t="$ticks" -v s="$seconds" \
        'BEGIN { printf "%-40s %5.2f %% of one core, %6.1f wake-ups/s\n", l, 100 * c / t / s, w / s }'
}

# start <title> <program>: starts it and waits for its window; sets app_pid.
start() {
    bench_fresh_home "$RANDOM"
    (cd "$XDG_DATA_HOME" && exec "$2" >"$BENCH_WORK/app.log" 2>&1) &
    app_pid=$!
    xdotool search --sync --onlyvisible --name "$1" >/dev/null
}

stop() {
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
}

echo "idle over $seconds s, window shown, no session:"
start '^Bare Qt window$' "$bare"
sleep 3
measure "bare Qt window" "$app_pid"
stop

start '^Vosker同传$' "$parlane"
# Past the delayed start (update check, automatic login) and the first
# device checks.
sleep 5
measure "Parlane, default tab" "$app_pid"
# The sound-source tab: the second tab button below the preview ("选择声源",
# its centre in window coordinates).
window=$(xdotool search --onlyvisible --name '^Vosker同传$' | head -1)
xdotool mousemove --window "$window" 245 453 click 1
sleep 2
measure "Parlane, sound-source tab" "$app_pid"
stop
