# Shared by the benchmark scripts that run the programs (startup.sh and
# idle.sh here, bench/live/idle_cpu.sh and bench/live/streaming_cpu.sh): a
# private X server and sound server, settings that keep every service
# address on a closed loopback port or on the local fake services, so
# nothing leaves the machine, and the measurements of a running program.
# Sourced, not run. Sets BENCH_WORK (removed by bench_cleanup) and exports
# DISPLAY, PULSE_SERVER and PARLANE_SETTINGS; brings process_alive,
# start_group, run_group, stop_group and on_exit (scripts/processes.sh) to
# the scripts. Every server and program runs in a process group of its own,
# and bench_cleanup, the script's clean-up at its end (also on Ctrl-C,
# SIGTERM, SIGHUP or a closed terminal, and to its end whatever signals
# follow), ends each group, so that none of them outlives the script. A
# script with more to stop names its own clean-up to on_exit, which calls
# bench_cleanup.

# shellcheck source=../../../scripts/processes.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../../scripts/processes.sh"

BENCH_WORK="$(mktemp -d /tmp/parlane-bench.XXXXXX)"
bench_xvfb_pid=""
bench_pulse_pid=""
bench_fake_pid=""
bench_app_pid=""

bench_cleanup() {
    stop_group "$bench_app_pid"
    stop_group "$bench_fake_pid"
    stop_group "$bench_pulse_pid"
    stop_group "$bench_xvfb_pid"
    rm -rf "$BENCH_WORK"
}
on_exit bench_cleanup

# bench_start_app <program> <log>: starts the program in the per-user data
# folder (bench_fresh_home first), in a process group of its own with its
# helper processes; sets bench_app_pid. bench_stop_app ends it.
bench_start_app() {
    start_group run_in_folder "$XDG_DATA_HOME" "$1" >"$2" 2>&1
    bench_app_pid=$!
}

bench_stop_app() {
    stop_group "$bench_app_pid"
    bench_app_pid=""
}

# bench_run_app <folder> <out> <err> <command...>: runs the command (a probe
# that starts a program itself) in <folder> to its end and returns its
# status; the script's end ends it and what it started.
bench_run_app() {
    local folder=$1 out=$2 err=$3
    shift 3
    run_group run_in_folder "$folder" "$@" >"$out" 2>"$err"
}

# Every program named must be built; otherwise the script ends here.
bench_require() {
    local program
    for program in "$@"; do
        if [ ! -x "$program" ]; then
            echo "$program not found (build first)" >&2
            exit 1
        fi
    done
}

# Every command named must be on PATH; otherwise the script ends here.
bench_require_commands() {
    local command
    for command in "$@"; do
        if ! command -v "$command" >/dev/null; then
            echo "$command not found: install it (its package is in scripts/packages-test.txt; bash scripts/setup.sh installs that list)" >&2
            exit 1
        fi
    done
}

# bench_wait_window <pid> <title pattern> <log>: waits (30 s at most) for a
# visible window of process <pid> whose name matches and prints its id.
# Fails, with the program's log, when the program ends first or the window
# does not appear; `xdotool search` finds nothing for a while, which is no
# failure, and --sync would wait for ever.
bench_wait_window() {
    local window
    for _ in $(seq 1 3000); do
        window=$(xdotool search --onlyvisible --pid "$1" --name "$2" 2>/dev/null | head -1) || true
        if [ -n "$window" ]; then
            echo "$window"
            return 0
        fi
        if ! process_alive "$1"; then break; fi
        sleep 0.01
    done
    echo "the window \"$2\" did not appear" >&2
    cat "$3" >&2
    return 1
}

# $DISPLAY when set, else a private Xvfb.
bench_start_x() {
    if [ -n "${DISPLAY:-}" ]; then return 0; fi
    local n
    for n in $(seq 130 160); do
        if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then break; fi
    done
    start_group Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >"$BENCH_WORK/xvfb.log" 2>&1
    bench_xvfb_pid=$!
    export DISPLAY=":$n"
    for _ in $(seq 1 50); do
        if xdpyinfo >/dev/null 2>&1; then return 0; fi
        sleep 0.1
    done
    echo "Xvfb did not start" >&2
    return 1
}

# A private PulseAudio like a desktop's: a playback device (null sink, the
# default) and two recording sources. Without an argument both always
# deliver sound (sine sources; the microphone is the default input). With
# "speech" the default input is a pipe source fed through BENCH_SPEECH_FIFO
# (16 kHz mono s16le; a write waits while nothing records from it) and the
# second is the sine microphone.
bench_start_pulse() {
    local dir="$BENCH_WORK/pulse" second default
    mkdir -p "$dir/runtime" "$dir/state"
    chmod 700 "$dir" "$dir/runtime"
    if [ "${1:-}" = speech ]; then
        BENCH_SPEECH_FIFO="$dir/speech.fifo"
        second="load-module module-pipe-source source_name=bench_speech file=$BENCH_SPEECH_FIFO format=s16le rate=16000 channels=1"
        default=bench_speech
    else
        second="load-module module-sine-source source_name=bench_line rate=16000 frequency=880"
        default=bench_mic
    fi
    cat >"$dir/server.pa" <<PA
.fail
load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/native
load-module module-null-sink sink_name=bench_speakers rate=48000 channels=2
load-module module-sine-source source_name=bench_mic rate=16000 frequency=440
$second
set-default-sink bench_speakers
set-default-source $default
PA
    start_group env XDG_RUNTIME_DIR="$dir/runtime" PULSE_RUNTIME_PATH="$dir/runtime" \
        PULSE_STATE_PATH="$dir/state" HOME="$dir" \
        pulseaudio --system=false --daemonize=no --exit-idle-time=-1 \
            --disallow-exit --use-pid-file=false -n -F "$dir/server.pa" \
            >"$dir/pulseaudio.log" 2>&1
    bench_pulse_pid=$!
    export PULSE_SERVER="unix:$dir/native"
    for _ in $(seq 1 50); do
        if pactl info >/dev/null 2>&1; then return 0; fi
        sleep 0.1
    done
    echo "PulseAudio did not start" >&2
    cat "$dir/pulseaudio.log" >&2
    return 1
}

# Every address-like value of services.ini goes to a closed local port.
bench_settings() {
    local services="$1"
    awk '
        /^\[/ { print; next }
        /^[A-Za-z0-9_]+[ \t]*=[ \t]*(https?|wss?):\/\// {
            split($0, kv, "="); key = kv[1]; gsub(/[ \t]/, "", key)
            print key "=http://127.0.0.1:9"
        }
    ' "$services" >"$BENCH_WORK/settings.ini"
    export PARLANE_SETTINGS="$BENCH_WORK/settings.ini"
}

# The local fake services of build $1 (built with the tests), with a login
# history seeded in the current per-user folders (bench_fresh_home first) so
# that Parlane signs in on its own; the live code 123456 is accepted. Exports
# PARLANE_SETTINGS; their record goes to $BENCH_WORK/fake.jsonl.
bench_start_fake_services() {
    local ports="$BENCH_WORK/fake.ports"
    start_group "$1/bin/parlane_fake_services" --seed-login --settings-out "$BENCH_WORK/fake.ini" \
        --log "$BENCH_WORK/fake.jsonl" --port-file "$ports" >"$BENCH_WORK/fake.out" 2>&1
    bench_fake_pid=$!
    for _ in $(seq 1 100); do
        if [ -s "$ports" ]; then
            export PARLANE_SETTINGS="$BENCH_WORK/fake.ini"
            return 0
        fi
        sleep 0.1
    done
    echo "the fake services did not start" >&2
    cat "$BENCH_WORK/fake.out" >&2
    return 1
}

# Fresh per-user folders for run $1.
bench_fresh_home() {
    export XDG_DATA_HOME="$BENCH_WORK/run$1/data" XDG_CONFIG_HOME="$BENCH_WORK/run$1/config"
    mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
}

bench_median() {
    sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# The process $1 and all its descendants, one id a line.
bench_tree() {
    local child
    echo "$1"
    for child in $(pgrep -P "$1" 2>/dev/null); do bench_tree "$child"; done
}

# Processor ticks (user + system, all threads) of every process of the tree
# of $1, as "pid ticks" lines.
bench_tree_ticks() {
    local p
    for p in $(bench_tree "$1"); do
        awk -v p="$p" '{ print p, $14 + $15 }' "/proc/$p/stat" 2>/dev/null || true
    done
}

# Voluntary context switches of the threads of the tree of $1 alive now:
# every time a thread that slept was woken.
bench_tree_wakeups() {
    local p
    for p in $(bench_tree "$1"); do cat /proc/"$p"/task/*/status 2>/dev/null || true; done |
        awk '/^voluntary_ctxt_switches/ { s += $2 } END { print s + 0 }'
}

# Resident memory (MiB) of the tree of $1 and of $1 alone, and how many web
# engine helper processes it has: "group main helpers".
bench_tree_memory() {
    local p group=0 main=0 helpers=0 rss
    for p in $(bench_tree "$1"); do
        rss=$(awk '/^VmRSS/ { print $2 }' "/proc/$p/status" 2>/dev/null || echo 0)
        group=$((group + ${rss:-0}))
        if [ "$p" = "$1" ]; then main=${rss:-0}; fi
        if grep -q '^QtWebEngineProc' "/proc/$p/comm" 2>/dev/null; then helpers=$((helpers + 1)); fi
    done
    echo "$((group / 1024)) $((main / 1024)) $helpers"
}

# bench_measure <pid> <seconds> <log>: processor share of one core and
# wake-ups per second of the tree of <pid> over <seconds>, as "share wakeups"
# in bench_measured (the processes alive at both ends count; the main
# process's ended threads too). Fails, with the program's <log> and no
# figures, when <pid> has ended by the end of the window: its tree would
# count as idle. It runs in the script's own shell, never in $(...), and
# waits through run_group, so that a signal ends the script at once.
bench_measured=""
bench_measure() {
    local t0 t1 w0 w1 start end
    bench_measured=""
    t0=$(bench_tree_ticks "$1"); w0=$(bench_tree_wakeups "$1"); start=$(date +%s%N)
    run_group sleep "$2"
    t1=$(bench_tree_ticks "$1"); w1=$(bench_tree_wakeups "$1"); end=$(date +%s%N)
    if ! process_alive "$1"; then
        echo "the program ended during the measurement" >&2
        cat "$3" >&2
        return 1
    fi
    bench_measured=$(awk -v hz="$(getconf CLK_TCK)" -v ns=$((end - start)) -v w=$((w1 - w0)) '
        FNR == NR { before[$1] = $2; next }
        ($1 in before) { ticks += $2 - before[$1] }
        END { s = ns / 1e9; printf "%.2f %.1f\n", 100 * ticks / hz / s, w / s }
    ' <(echo "$t0") <(echo "$t1"))
}

# The load of the machine: "load averages, busy share of all cores".
bench_load() {
    local a b
    a=$(awk '/^cpu / { print $2 + $3 + $4 + $7 + $8, $2 + $3 + $4 + $5 + $6 + $7 + $8 }' /proc/stat)
    sleep 1
    b=$(awk '/^cpu / { print $2 + $3 + $4 + $7 + $8, $2 + $3 + $4 + $5 + $6 + $7 + $8 }' /proc/stat)
    echo "$a $b" | awk -v l="$(cut -d' ' -f1-3 /proc/loadavg)" \
        '{ printf "load average %s, %.0f %% of all cores busy\n", l, 100 * ($3 - $1) / ($4 - $2) }'
}
