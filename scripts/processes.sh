# Starting and ending the servers and programs that the test services
# (scripts/test-services.sh) and the benchmark scripts
# (bench/app/mainwindow/bench_env.sh) run. Sourced, not run.

# process_alive <pid>: the process runs. One that has ended but is not yet
# reaped (a zombie) does not count, so this also answers for a child of the
# calling shell, which `kill -0` would still find.
process_alive() {
    local state
    state=$(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "/proc/$1/status" 2>/dev/null) || return 1
    [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

# start_group <command...>: starts the command in the background in a
# process group of its own, with standard input from /dev/null; $! is then
# its process id and its group's. Whatever it starts stays in that group, so
# that stop_group ends all of it (a server's wrapper script and the server
# it runs). Job control is on for this one start only: it is what gives a
# background job a group of its own (and SIGINT at its default there).
start_group() {
    local job_control=0
    if [[ $- == *m* ]]; then job_control=1; fi
    set -m
    "$@" </dev/null &
    if ((job_control == 0)); then set +m; fi
}

# run_in_folder <folder> <command...>: the command, run in <folder> in place
# of this (sub)shell; for start_group, whose command starts where the
# caller stands.
run_in_folder() {
    cd "$1" && shift && exec "$@"
}

# group_alive <group>: a process of the group runs (zombies do not count).
group_alive() {
    local stat line fields
    for stat in /proc/[0-9]*/stat; do
        { read -r line <"$stat"; } 2>/dev/null || continue
        # After the command name, which may hold spaces and parentheses:
        # state, parent, group.
        read -r -a fields <<<"${line##*) }"
        if [ "${fields[2]:-}" = "$1" ] && [ "${fields[0]}" != Z ] && [ "${fields[0]}" != X ]; then return 0; fi
    done
    return 1
}

# stop_group <pid> [seconds]: ends the process group that start_group made
# for <pid>: SIGTERM to the group, <seconds> (default 5) for all of it to
# end, then SIGKILL to what is left, so that a server that ignores SIGTERM,
# hangs in its exit or waits for a child without limit never holds up the
# caller nor outlives it. An empty <pid> is nothing to stop. It does not
# `wait` for <pid> (the shell reaps its children by itself): called from an
# EXIT trap that a signal started while the shell waited for that very
# child, `wait` could block for ever.
stop_group() {
    local pid=$1 tenths=$((${2:-5} * 10))
    [ -n "$pid" ] || return 0
    kill -TERM -- "-$pid" 2>/dev/null || true
    for _ in $(seq 1 "$tenths"); do
        group_alive "$pid" || break
        sleep 0.1
    done
    if group_alive "$pid"; then
        kill -KILL -- "-$pid" 2>/dev/null || true
        # A killed process ends at once unless the kernel holds it.
        for _ in $(seq 1 50); do
            group_alive "$pid" || break
            sleep 0.1
        done
    fi
}
