#!/usr/bin/env bash
# What Parlane costs while it only waits, window shown and no session, beside
# a bare Qt window built by the same build: processor share (percent of one
# core, every thread counted) and wake-ups per second (voluntary context
# switches of all threads: every time a thread that slept was woken) over a
# window of 20 s, once with the default tab in front and once with the
# sound-source tab in front; and the resident memory of the program with
# its helper processes at the end of each window.
#
#   bench/app/mainwindow/idle.sh [build-dir] [seconds]
#
# Uses $DISPLAY when set, else a private Xvfb; always a private PulseAudio
# with a playback device and two recording sources that deliver sound all
# the time, as a desktop's microphones do. Settings point every service at a closed loopback
# port. The programs run one after the other; a machine busy with other
# work shows in both.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
seconds="${2:-20}"
parlane="$build/bin/Parlane"
bare="$build/bench/bench_bare_window"

source "$here/bench_env.sh"
bench_require "$parlane" "$bare"
bench_require_commands xdotool
bench_start_x
bench_start_pulse
bench_settings "$build/bin/services.ini"
export QT_QPA_PLATFORM=xcb
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --no-sandbox"

# measure <label> <pid>: one window of $seconds, the program and its helper
# processes. When the program ends meanwhile the script ends with its log.
measure() {
    local share wakeups memory
    bench_measure "$2" "$seconds" "$BENCH_WORK/app.log"
    read -r share wakeups <<<"$bench_measured"
    memory=$(bench_tree_memory "$2")
    awk -v l="$1" -v c="$share" -v w="$wakeups" -v m="$memory" \
        'BEGIN { split(m, r, " "); printf "%-40s %5.2f %% of one core, %6.1f wake-ups/s, %4d MiB resident (%d MiB main, %d web engine processes)\n", l, c, w, r[1], r[2], r[3] }'
}

# start <title> <program>: starts it and waits for its window; sets
# bench_app_pid and window.
start() {
    bench_fresh_home "$RANDOM"
    bench_start_app "$2" "$BENCH_WORK/app.log"
    window=$(bench_wait_window "$bench_app_pid" "$1" "$BENCH_WORK/app.log")
}

echo "idle over $seconds s, window shown, no session; $(bench_load):"
start '^Bare Qt window$' "$bare"
sleep 3
measure "bare Qt window" "$bench_app_pid"
bench_stop_app

start '^Vosker同传$' "$parlane"
# Past the delayed start (update check, automatic login) and the first
# device checks.
sleep 5
measure "Parlane, default tab" "$bench_app_pid"
# The sound-source tab: the second tab button below the preview ("选择声源",
# its centre in window coordinates).
xdotool mousemove --window "$window" 245 453 click 1
sleep 2
measure "Parlane, sound-source tab" "$bench_app_pid"
bench_stop_app
