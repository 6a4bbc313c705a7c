#!/usr/bin/env bash
# What ParlaneLive, Parlane and a bare Qt window (built by the same build)
# cost while they only wait with their main window shown: processor share
# (percent of one core), wake-ups per second (voluntary context switches of
# every thread) and resident memory, each counted over the program and its
# helper processes (the web engine's among them). The three take turns run
# after run, so a machine busy with other work shows in all of them; prints
# every run and the medians.
#
#   bench/live/idle_cpu.sh [build-dir] [runs] [seconds]
#
# Uses $DISPLAY when set, else a private Xvfb; always a private PulseAudio
# with a playback device and two recording sources that deliver sound all
# the time, so every sound-source row captures as on a desktop. When the
# build has the local fake services (built with the tests) they serve every
# address, and Parlane signs in on its own from a seeded login history as a
# returning user's does; otherwise every address is a closed loopback port.
# ParlaneLive waits at its live-code window. Default: 5 runs of 10 s.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
runs="${2:-5}"
seconds="${3:-10}"
live="$build/bin/ParlaneLive"
parlane="$build/bin/Parlane"
bare="$build/bench/bench_bare_window"

source "$root/bench/app/mainwindow/bench_env.sh"
bench_require "$live" "$parlane" "$bare"
bench_require_commands xdotool
bench_start_x
bench_start_pulse
# One per-user home for every run: the seeded login stays valid across runs.
bench_fresh_home home
if [ -x "$build/bin/parlane_fake_services" ]; then
    bench_start_fake_services "$build"
    services="the local fake services, Parlane signed in automatically"
else
    bench_settings "$build/bin/services.ini"
    services="closed loopback ports, nobody signed in"
fi
export QT_QPA_PLATFORM=xcb
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --no-sandbox"
export QTWEBENGINE_DISABLE_SANDBOX=1

# run <name> <program> <window title pattern>: one run; sets result to
# "share wakeups group-MiB main-MiB helpers". Ends the script, with the
# program's log, when the window does not appear or the program ends during
# the measurement. It runs in the script's own shell, never in $(...), so
# that the script's end (also by Ctrl-C or SIGTERM) stops the program.
run() {
    local log="$BENCH_WORK/$1.log" memory
    bench_start_app "$2" "$log"
    bench_wait_window "$bench_app_pid" "$3" "$log" >/dev/null || exit 1
    # Past the start-up work, the delayed start and the automatic sign-in.
    sleep 5
    bench_measure "$bench_app_pid" "$seconds" "$log" || exit 1
    memory=$(bench_tree_memory "$bench_app_pid")
    bench_stop_app
    result="$bench_measured $memory"
}

names=(bare parlane live)
declare -A program=([bare]="$bare" [parlane]="$parlane" [live]="$live")
declare -A title=([bare]='^Bare Qt window$' [parlane]='^Vosker同传$' [live]='^Vosker同传现场端$')
declare -A label=([bare]="bare Qt window" [parlane]="Parlane" [live]="ParlaneLive")
declare -A results=()

echo "idle with the window shown, $runs runs of $seconds s, two sound sources, $services"
echo "before: $(bench_load)"
for i in $(seq 1 "$runs"); do
    for name in "${names[@]}"; do
        run "$name" "${program[$name]}" "${title[$name]}"
        results[$name]+="$result"$'\n'
        read -r share wakeups group main helpers <<<"$result"
        printf 'run %d %-14s %5.2f %% of one core %7.1f wake-ups/s %5d MiB resident (%d main, %d web engine processes)\n' \
            "$i" "${label[$name]}" "$share" "$wakeups" "$group" "$main" "$helpers"
    done
done
echo "after: $(bench_load)"
echo "medians:"
for name in "${names[@]}"; do
    column() { printf '%s' "${results[$name]}" | awk -v c="$1" 'NF { print $c }' | bench_median; }
    printf '%-14s %5s %% of one core %7s wake-ups/s %5s MiB resident (%s main, %s web engine processes)\n' \
        "${label[$name]}" "$(column 1)" "$(column 2)" "$(column 3)" "$(column 4)" "$(column 5)"
done
