#!/usr/bin/env bash
# Start-up time of Parlane: from starting the program to its main window
# being shown on the X server, over several runs; prints every run and the
# median in milliseconds.
#
#   bench/app/mainwindow/startup.sh [path/to/Parlane] [runs]
#
# Uses $DISPLAY when set, else a private Xvfb. Every run gets fresh per-user
# folders and a settings file that points every service address at a closed
# loopback port, so nothing leaves the machine.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
parlane="${1:-$root/build/bin/Parlane}"
runs="${2:-7}"

if [ ! -x "$parlane" ]; then
    echo "Parlane not found at $parlane (build first)" >&2
    exit 1
fi
# Each run starts in a folder of its own.
parlane="$(cd "$(dirname "$parlane")" && pwd)/$(basename "$parlane")"

work="$(mktemp -d /tmp/parlane-startup.XXXXXX)"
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
bench_closed_port_settings "$(dirname "$parlane")/services.ini" "$settings"
export PARLANE_SETTINGS="$settings"
export QT_QPA_PLATFORM=xcb
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --no-sandbox"

times=()
for i in $(seq 1 "$runs"); do
    export XDG_DATA_HOME="$work/run$i/data" XDG_CONFIG_HOME="$work/run$i/config"
    mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
    start=$(date +%s%N)
    (cd "$work/run$i" && exec "$parlane" >"$work/run$i/out.log" 2>&1) &
    app_pid=$!
    shown=""
    for _ in $(seq 1 3000); do
        if xdotool search --onlyvisible --name '^Vosker同传$' >/dev/null 2>&1; then
            shown=$(date +%s%N)
            break
        fi
        if ! kill -0 "$app_pid" 2>/dev/null; then break; fi
        sleep 0.005
    done
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
    if [ -z "$shown" ]; then
        echo "run $i: the window did not appear (see $work/run$i/out.log)" >&2
        cat "$work/run$i/out.log" >&2
        exit 1
    fi
    ms=$(( (shown - start) / 1000000 ))
    times+=("$ms")
    echo "run $i: $ms ms"
done

median=$(printf '%s\n' "${times[@]}" | bench_median)
echo "Parlane start-up to first shown window: median $median ms over $runs runs"
