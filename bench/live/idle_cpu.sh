#!/usr/bin/env bash
# Idle CPU of ParlaneLive: the processor time the program takes while its
# main window is shown and nothing happens (no conference, its sound sources
# capturing, its timers running), as a share of one core over a measured
# span, for several runs. Parlane, when it is built beside it, is measured
# the same way as the baseline. Prints every run and the medians.
#
#   bench/live/idle_cpu.sh [path/to/ParlaneLive] [runs] [seconds]
#
# Uses $DISPLAY when set, else a private Xvfb. Every run gets fresh per-user
# folders and a settings file that points every service address at a closed
# loopback port, so nothing leaves the machine.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
live="${1:-$root/build/bin/ParlaneLive}"
runs="${2:-5}"
seconds="${3:-10}"

if [ ! -x "$live" ]; then
    echo "ParlaneLive not found at $live (build first)" >&2
    exit 1
fi
# Each run starts in a folder of its own.
live="$(cd "$(dirname "$live")" && pwd)/$(basename "$live")"
parlane="$(dirname "$live")/Parlane"

work="$(mktemp -d /tmp/parlane-idle.XXXXXX)"
xvfb_pid=""
app_pid=""
cleanup() {
    if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=../desktop.sh
source "$root/bench/desktop.sh"
bench_start_xvfb "$work"
xvfb_pid="$BENCH_XVFB_PID"

settings="$work/settings.ini"
bench_closed_port_settings "$(dirname "$live")/services.ini" "$settings"
export PARLANE_SETTINGS="$settings"
export QT_QPA_PLATFORM=xcb
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --no-sandbox"
export QTWEBENGINE_DISABLE_SANDBOX=1
ticks=$(getconf CLK_TCK)

# CPU ticks (user + system) of a process and its threads so far.
cpu_ticks() {
    awk '{ print $14 + $15 }' "/proc/$1/stat"
}

# measure <program> <window title pattern> <name>: prints the median share
# of one core in percent.
measure() {
    local program="$1" title="$2" name="$3" shares=()
    for i in $(seq 1 "$runs"); do
        export XDG_DATA_HOME="$work/$name$i/data" XDG_CONFIG_HOME="$work/$name$i/config"
        mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
        (cd "$work/$name$i" && exec "$program" >"$work/$name$i/out.log" 2>&1) &
        app_pid=$!
        shown=""
        for _ in $(seq 1 3000); do
            if xdotool search --onlyvisible --pid "$app_pid" --name "$title" >/dev/null 2>&1; then
                shown=1
                break
            fi
            if ! kill -0 "$app_pid" 2>/dev/null; then break; fi
            sleep 0.01
        done
        if [ -z "$shown" ]; then
            echo "$name run $i: the window did not appear (see $work/$name$i/out.log)" >&2
            cat "$work/$name$i/out.log" >&2
            exit 1
        fi
        # Past the start-up work and the delayed start.
        sleep 3
        local before after start end
        before=$(cpu_ticks "$app_pid")
        start=$(date +%s%N)
        sleep "$seconds"
        after=$(cpu_ticks "$app_pid")
        end=$(date +%s%N)
        kill "$app_pid" 2>/dev/null || true
        wait "$app_pid" 2>/dev/null || true
        app_pid=""
        local share
        share=$(awk -v t=$((after - before)) -v hz="$ticks" -v ns=$((end - start)) \
            'BEGIN { printf "%.2f", 100 * (t / hz) / (ns / 1e9) }')
        shares+=("$share")
        echo "$name run $i: $share % of one core" >&2
    done
    printf '%s\n' "${shares[@]}" | bench_median
}

live_share=$(measure "$live" '^Vosker同传现场端$' live)
echo "ParlaneLive idle CPU with its window shown: median $live_share % of one core over $runs runs of $seconds s"
if [ -x "$parlane" ]; then
    parlane_share=$(measure "$parlane" '^Vosker同传$' parlane)
    echo "Parlane (baseline) idle CPU with its window shown: median $parlane_share % of one core over $runs runs of $seconds s"
fi
