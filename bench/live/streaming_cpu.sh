#!/usr/bin/env bash
# What Parlane and ParlaneLive cost while they stream: both programs
# measured the same way, one after the other, against the local fake
# services on 127.0.0.1, with the window shown and speech fed at the pace of
# real time into the default recording input. Parlane runs an interpretation
# session (signed in on its own from a seeded login history, the start
# button pressed); ParlaneLive joins the live code 123456 and starts its
# stream. Prints, for each program, the processor share (percent of one
# core) and wake-ups per second over the speech, counted over the program
# and its helper processes, the audio bytes the services received, and the
# resident memory idle just before the start (after Parlane's automatic
# sign-in).
#
#   bench/live/streaming_cpu.sh [build-dir] [seconds]
#
# Needs the fake services (built with the tests), espeak-ng, sox and
# xdotool. Uses $DISPLAY when set, else a private Xvfb; always a private
# PulseAudio with a playback device and two recording sources: the speech
# (a pipe source, the default input) and a microphone that delivers sound
# all the time. Default: 60 s of speech.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
seconds="${2:-60}"

source "$root/bench/app/mainwindow/bench_env.sh"
# The fake services are built with the tests.
bench_require "$build/bin/Parlane" "$build/bin/ParlaneLive" "$build/bin/parlane_fake_services"
bench_require_commands espeak-ng sox xdotool
feeder_pid=""
cleanup() {
    stop_group "$feeder_pid"
    bench_cleanup
}
on_exit cleanup
bench_start_x
bench_start_pulse speech
bench_fresh_home home
bench_start_fake_services "$build"
export QT_QPA_PLATFORM=xcb
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --no-sandbox"
export QTWEBENGINE_DISABLE_SANDBOX=1

# $seconds of speech, 16 kHz mono s16le: one spoken paragraph over and over.
speech="$BENCH_WORK/speech.raw"
espeak-ng -w "$BENCH_WORK/speech.wav" "Good morning everyone, and welcome to the conference. \
Today we talk about the weather, the markets and the new railway line between the two cities. \
Please keep your questions for the end of the session." 2>/dev/null
sox "$BENCH_WORK/speech.wav" -t raw -r 16000 -c 1 -e signed -b 16 "$BENCH_WORK/paragraph.raw"
: >"$speech"
while [ "$(stat -c %s "$speech")" -lt $((seconds * 32000)) ]; do cat "$BENCH_WORK/paragraph.raw" >>"$speech"; done
truncate -s $((seconds * 32000)) "$speech"

# Writes the speech into the pipe source, one second per second.
feed() {
    local i
    for i in $(seq 0 $((seconds - 1))); do
        dd if="$speech" bs=32000 skip="$i" count=1 status=none
        sleep 1
    done >"$BENCH_SPEECH_FIFO"
}

# Audio events the services logged so far for the services whose name
# matches the extended expression $1: "packets bytes".
received() {
    awk -v service="\"service\":\"($1)\"" '
        $0 ~ service && /"event":"audio"/ && match($0, /"bytes":[0-9]+/) { n++; s += substr($0, RSTART + 8, RLENGTH - 8) }
        END { print n + 0, s + 0 }
    ' "$BENCH_WORK/fake.jsonl" 2>/dev/null || echo "0 0"
}

# start <program> <title>: starts it and waits for its window; sets
# bench_app_pid, app_log (what the program prints) and window.
start() {
    app_log="$BENCH_WORK/$(basename "$1").log"
    bench_start_app "$1" "$app_log"
    window=$(bench_wait_window "$bench_app_pid" "$2" "$app_log")
}

# stream <label> <service>: feeds the speech and measures meanwhile. When
# the program ends meanwhile the script ends, with the log.
stream() {
    local before after
    before=$(received "$2")
    start_group feed
    feeder_pid=$!
    bench_measure "$bench_app_pid" "$seconds" "$app_log" || exit 1
    wait_for "$feeder_pid" || true
    feeder_pid=""
    # The last second's packets.
    sleep 1
    after=$(received "$2")
    read -r share wakeups <<<"$bench_measured"
    read -r p0 b0 <<<"$before"
    read -r p1 b1 <<<"$after"
    printf '%-12s streaming: %5.2f %% of one core, %6.1f wake-ups/s; the services received %d packets, %d bytes\n' \
        "$1" "$share" "$wakeups" $((p1 - p0)) $((b1 - b0))
}

# idle_memory <label>: the resident memory now. Ends the script, with the
# program's log, when the program has ended: its memory would read as none.
idle_memory() {
    local memory
    memory=$(bench_tree_memory "$bench_app_pid")
    if ! process_alive "$bench_app_pid"; then
        echo "the program ended during the measurement" >&2
        cat "$app_log" >&2
        exit 1
    fi
    read -r group main helpers <<<"$memory"
    printf '%-12s idle before the start: %d MiB resident (%d MiB main, %d web engine processes)\n' \
        "$1" "$group" "$main" "$helpers"
}

echo "streaming $seconds s of speech at real time to the local fake services; before: $(bench_load)"

start "$build/bin/Parlane" '^Vosker同传$'
# The delayed start signs in on its own; then the start button, "开始同传".
sleep 5
idle_memory Parlane
xdotool mousemove --window "$window" 723 112 click 1
sleep 2
stream Parlane 'zr|pq'
bench_stop_app

start "$build/bin/ParlaneLive" '^Vosker同传现场端$'
sleep 3
code=""
for w in $(xdotool search --onlyvisible --pid "$bench_app_pid" --name '.*'); do
    if xdotool getwindowgeometry "$w" | grep -q 'Geometry: 362x262'; then code=$w; fi
done
if [ -z "$code" ]; then
    echo "ParlaneLive's live-code window did not appear" >&2
    exit 1
fi
xdotool windowfocus --sync "$code" type --delay 150 123456
# The conference joined and the translator announced: "开始直播现场".
sleep 4
idle_memory ParlaneLive
xdotool mousemove --window "$window" 723 257 click 1
sleep 2
stream ParlaneLive live
bench_stop_app
echo "after: $(bench_load)"
