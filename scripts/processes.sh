# Ending the servers and programs that the test services
# (scripts/test-services.sh) and the benchmark scripts
# (bench/app/mainwindow/bench_env.sh) start. Sourced, not run.

# process_alive <pid>: the process runs. One that has ended but is not yet
# reaped (a zombie) does not count, so this also answers for a child of the
# calling shell, which `kill -0` would still find.
process_alive() {
    local state
    state=$(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "/proc/$1/status" 2>/dev/null) || return 1
    [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

# stop_process <pid> [seconds]: asks the process to end (SIGTERM), gives it
# <seconds> (default 5) and then kills it (SIGKILL), so that a program that
# ignores SIGTERM or hangs in its exit never holds up the caller. Reaps it
# when it is a child of this shell. An empty <pid> is nothing to stop.
stop_process() {
    local pid=$1 tenths=$((${2:-5} * 10))
    [ -n "$pid" ] || return 0
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 "$tenths"); do
        process_alive "$pid" || break
        sleep 0.1
    done
    if process_alive "$pid"; then kill -KILL "$pid" 2>/dev/null || true; fi
    wait "$pid" 2>/dev/null || true
}
