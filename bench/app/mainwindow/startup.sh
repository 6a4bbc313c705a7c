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

work="$(mktemp -d /tmp/parlane-startup.XXXXXX)"
xvfb_pid=""
app_pid=""
cleanup() {
    if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
    for n in $(seq 130 160); do
        if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then break; fi
    done
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$n"
    for _ in $(seq 1 50); do
        if xdpyinfo >/dev/null 2>&1; then break; fi
        sleep 0.1
    done
fi

# Every address-like value of services.ini goes to a closed local port.
settings="$work/settings.ini"
awk '
    /^\[/ { print; next }
    /^[A-Za-z0-9_]+[ \t]*=[ \t]*(https?|wss?):\/\// {
        split($0, kv, "="); key = kv[1]; gsub(/[ \t]/, "", key)
        print key "=http://127.0.0.1:9"
    }
' "$(dirname "$parlane")/services.ini" >"$settings"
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

median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print int((v[NR / 2] + v[NR / 2 + 1]) / 2) }')
echo "Parlane start-up to first shown window: median $median ms over $runs runs"
