# Starting and ending the servers, builds and programs that the commands
# (scripts/run.sh, scripts/test.sh, scripts/setup.sh), the test services
# (scripts/test-services.sh) and the benchmark scripts
# (bench/app/mainwindow/bench_env.sh) run, and the commands' own end
# (on_exit), which stops them however it comes. Sourced, not run.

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

# wait_for <pid>: waits until the child <pid> has ended and returns its
# status. A caught signal ends `wait` early; when its trap returns, the wait
# goes on.
wait_for() {
    local id status
    while :; do
        unset id
        wait -n -p id "$1" && status=0 || status=$?
        if [ -n "${id:-}" ] || ((status == 127)); then return "$status"; fi
    done
}

# run_group <command...>: runs the command in a process group of its own
# (start_group) and waits for it; returns its status. Meanwhile its process
# id is run_group_pid, which the clean-up of on_exit stops: bash runs a trap
# only once the command in the foreground has ended, but it ends `wait` at
# once, so whatever may take long (a build, a test suite, a program) runs
# through here and a signal to the shell alone still stops it at once.
: "${run_group_pid:=}"
run_group() {
    local status=0
    start_group "$@"
    run_group_pid=$!
    wait_for "$run_group_pid" || status=$?
    run_group_pid=""
    return "$status"
}

# on_exit [function]: <function> (default: nothing more) is the clean-up
# that runs once when this shell ends, however it ends: after its last
# command, at `exit`, at a failure under `set -e`, or on SIGINT, SIGTERM or
# SIGHUP sent to the shell alone or to its group (Ctrl-C, `kill`, a closed
# terminal). The clean-up first stops the command run_group runs, if any.
# The three signals are caught from the start, not left at their default:
# a closed terminal sends SIGHUP twice within a few milliseconds, and a
# second signal at its default would end the shell in the middle of its
# clean-up. Once the clean-up has begun, further signals are ignored and it
# runs to its end; after a signal the shell then ends with that signal, else
# with its own status. A signal ignored when the shell started stays
# ignored (bash cannot catch it).
: "${on_exit_function:=:}"
: "${on_exit_signal:=}"
: "${on_exit_begun:=0}"
on_exit() {
    on_exit_function=${1:-:}
    trap 'on_exit_caught INT' INT
    trap 'on_exit_caught TERM' TERM
    trap 'on_exit_caught HUP' HUP
    trap 'on_exit_run $?' EXIT
}

on_exit_caught() {
    trap '' INT TERM HUP
    if ((on_exit_begun)); then return 0; fi
    on_exit_signal=$1
    on_exit_run $((128 + $(kill -l "$1")))
}

# on_exit_run <status>: the clean-up, then the end of the shell. Also
# called by the signal's trap itself, so that a signal caught in the moment
# the EXIT trap starts still finds the whole clean-up to run.
on_exit_run() {
    local status=$1
    # A reader of the output that has gone (a closed pipe) does not end the
    # clean-up either.
    trap '' INT TERM HUP PIPE
    if ((on_exit_begun)); then return 0; fi
    on_exit_begun=1
    trap - EXIT
    set +e
    stop_group "$run_group_pid"
    "$on_exit_function"
    if [ -n "$on_exit_signal" ]; then
        trap - "$on_exit_signal"
        kill -s "$on_exit_signal" "$BASHPID"
    fi
    exit "$status"
}

# wait_until_ready <pid> <tries> <command...>: runs the command every 0.1 s
# until it succeeds; fails when the server <pid> has ended first or after
# <tries> attempts.
wait_until_ready() {
    local pid=$1 tries=$2
    shift 2
    for _ in $(seq 1 "$tries"); do
        if "$@"; then return 0; fi
        if ! process_alive "$pid"; then return 1; fi
        sleep 0.1
    done
    return 1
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
