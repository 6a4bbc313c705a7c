#!/usr/bin/env bash
# Start-up time of Parlane against a bare Qt window built by the same build:
# from starting the program to its first window mapped on the X server,
# Parlane and the bare window taking turns run after run (so a machine busy
# with other work slows both alike). Prints every run, both medians and
# their ratio.
#
#   bench/app/mainwindow/startup.sh [build-dir] [runs]
#
# Uses $DISPLAY when set, else a private Xvfb; always a private PulseAudio
# with a playback device and two recording sources. Every run gets fresh per-user
# folders and settings that point every service at a closed loopback port.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
runs="${2:-7}"
parlane="$build/bin/Parlane"
bare="$build/bench/bench_bare_window"
probe="$build/bench/startup_probe"

source "$here/bench_env.sh"
bench_require "$parlane" "$bare" "$probe"
bench_start_x
bench_start_pulse
bench_settings "$build/bin/services.ini"
export QT_QPA_PLATFORM=xcb
export QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --no-sandbox"

# One untimed start of each fills the file cache.
bench_fresh_home warm
bench_run_app "$BENCH_WORK/runwarm" /dev/null /dev/null "$probe" 'Vosker同传' "$parlane" || true
bench_run_app "$BENCH_WORK/runwarm" /dev/null /dev/null "$probe" 'Bare Qt window' "$bare" || true

parlane_ms=()
bare_ms=()
for i in $(seq 1 "$runs"); do
    bench_fresh_home "$i"
    run="$BENCH_WORK/run$i"
    bench_run_app "$run" "$run/out.ms" "$run/out.log" "$probe" 'Vosker同传' "$parlane" || {
        echo "run $i: Parlane's window did not appear" >&2
        cat "$run/out.log" >&2
        exit 1
    }
    bench_run_app "$run" "$run/bare.ms" "$run/bare.log" "$probe" 'Bare Qt window' "$bare" || {
        echo "run $i: the bare window did not appear" >&2
        cat "$run/bare.log" >&2
        exit 1
    }
    p=$(cat "$run/out.ms")
    b=$(cat "$run/bare.ms")
    parlane_ms+=("$p")
    bare_ms+=("$b")
    echo "run $i: Parlane $p ms, bare Qt window $b ms"
done

pm=$(printf '%s\n' "${parlane_ms[@]}" | bench_median)
bm=$(printf '%s\n' "${bare_ms[@]}" | bench_median)
ratio=$(awk -v p="$pm" -v b="$bm" 'BEGIN { printf "%.2f", p / b }')
echo "start-up to first mapped window, medians of $runs interleaved runs:" \
     "Parlane $pm ms, bare Qt window $bm ms, ratio $ratio"
