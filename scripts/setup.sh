#!/usr/bin/env bash
# The set-up steps of the two commands: Debian packages, the CMake tree and
# its build.
#   scripts/setup.sh [build-dir [target...]]
# Run, it installs both package lists (what the programs need, and what the
# tests and benchmarks add) and builds everything, the benchmarks included,
# or only the targets named. Sourced (as scripts/run.sh and scripts/test.sh
# do), it only defines the steps.
set -euo pipefail

setup_here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
setup_root="$(cd "$setup_here/.." && pwd)"
# shellcheck source=processes.sh
source "$setup_here/processes.sh"

# What building and running Parlane and ParlaneLive needs (the run command
# installs this list only), and what the tests and the benchmarks add.
setup_run_packages="$setup_here/packages.txt"
setup_test_packages="$setup_here/packages-test.txt"

# While packages install, Debian's policy hook (exit 101) keeps them from
# starting services. This is the text of the hook the set-up writes: a hook
# that holds exactly this, found while no other set-up runs, was left behind
# by an interrupted one and is its own to remove; any other hook is the
# system's and is never touched.
setup_policy_text='#!/bin/sh
# Written by Parlane'"'"'s set-up (scripts/setup.sh) while it installs packages,
# so that they start no service meanwhile; it removes this file when it ends.
exit 101
'

# The servers whose private instances the tests start themselves, as
# setup_enabled_services names them: the broker (its unit and its SysV
# script), Erlang's port mapper, PulseAudio's user service and socket, and
# Debian's script that turns on PulseAudio's autospawn. Whatever of these a
# package installation enabled to start at boot or at login is disabled
# again; everything else the packages bring stays as Debian installs it.
setup_test_servers='system epmd.service
system epmd.socket
system rabbitmq-server.service
sysv rabbitmq-server
user pulseaudio.service
user pulseaudio.socket
sysv pulseaudio-enable-autospawn'

# Only one set-up installs at a time: its package step holds this file's
# lock (flock) from before it looks for a hook left behind until its
# clean-up has ended; the kernel releases it when its holder dies.
# PARLANE_SETUP_LOCK stands for it in the test of the set-up.
setup_lock_path() {
    if [ -n "${PARLANE_SETUP_LOCK:-}" ]; then
        echo "$PARLANE_SETUP_LOCK"
    elif [ -d /run/lock ]; then
        echo /run/lock/parlane-setup.lock
    else
        echo /tmp/parlane-setup.lock
    fi
}

# Every step below checks its own status and says what failed: the test
# command calls these functions where `set -e` does not apply (phase ... ||),
# so nothing here may rely on it.

# setup_fail <message...>: says what failed, on standard error, and fails.
setup_fail() {
    echo "setup: $*" >&2
    return 1
}

# setup_missing_packages <list...>: prints the packages of the lists (files
# of one name a line, # comments) that are not installed, one a line. A list
# that cannot be read or names no package is an error: asked for no names,
# dpkg-query would list every installed package and nothing would count as
# missing.
setup_missing_packages() {
    local list names packages=() p query installed
    for list in "$@"; do
        names=$(grep -v '^[[:space:]]*\(#\|$\)' "$list") || {
            if [ "$?" = 1 ]; then
                setup_fail "the package list $list names no package" || return
            fi
            setup_fail "cannot read the package list $list" || return
        }
        mapfile -t -O "${#packages[@]}" packages <<<"$names"
    done
    command -v dpkg-query >/dev/null ||
        setup_fail "dpkg-query not found: the set-up installs Debian packages and needs Debian 12" || return
    # One query for all of them: the run command starts at once when nothing
    # is missing. dpkg-query exits 1 when any package is not installed (the
    # usual answer on a fresh machine), so its status says nothing here; its
    # output lists the packages it knows, installed or not.
    query=$(dpkg-query -W -f='${Package}:${Status}\n' "${packages[@]}" 2>/dev/null) || true
    installed=" $(sed -n 's/:install ok installed$//p' <<<"$query" | tr '\n' ' ')"
    for p in "${packages[@]}"; do
        if [[ "$installed" != *" $p "* ]]; then echo "$p"; fi
    done
}

# The policy hook at $1 is the one this set-up writes: a regular file (not a
# link) that holds exactly its text.
setup_policy_is_own() {
    [ -f "$1" ] && [ ! -L "$1" ] && cmp -s "$1" <(printf '%s' "$setup_policy_text")
}

# setup_enabled_services: what starts at boot or at login now, one
# "<kind> <name>" a line, sorted: systemd's system units ("system") and
# every user's units ("user") that a .wants or .requires folder names, and
# SysV scripts with a start link ("sysv"). PARLANE_SYSTEM_CONFIG_DIR stands
# for /etc (the test of the set-up points it into its own folder).
setup_enabled_services() {
    local etc=${PARLANE_SYSTEM_CONFIG_DIR:-/etc} link name
    {
        for link in "$etc"/systemd/system/*.wants/* "$etc"/systemd/system/*.requires/*; do
            if [ -L "$link" ]; then echo "system ${link##*/}"; fi
        done
        for link in "$etc"/systemd/user/*.wants/* "$etc"/systemd/user/*.requires/*; do
            if [ -L "$link" ]; then echo "user ${link##*/}"; fi
        done
        for link in "$etc"/rc[2345S].d/S*; do
            name=${link##*/S}
            if [ -L "$link" ]; then echo "sysv ${name#"${name%%[!0-9]*}"}"; fi
        done
    } | sort -u
}

# setup_describe_services: setup_enabled_services's lines on standard input
# as one list for people: "a.service, b.socket (every user's login),
# c (SysV)"; a SysV script that has a unit of the same name is that unit.
setup_describe_services() {
    local kind name units=" " said=()
    local -a lines
    mapfile -t lines
    for name in "${lines[@]}"; do
        if [ "${name%% *}" = system ]; then units+="${name#* } "; fi
    done
    for kind in system user sysv; do
        for name in "${lines[@]}"; do
            [ "${name%% *}" = "$kind" ] || continue
            name=${name#* }
            case "$kind" in
            system) said+=("$name") ;;
            user) said+=("$name (every user's login)") ;;
            sysv) if [[ "$units" != *" $name.service "* ]]; then said+=("$name (SysV)"); fi ;;
            esac
        done
    done
    local IFS=,
    echo "${said[*]/#/ }" | sed 's/^ //'
}

# setup_disable_new_services <before>: turns off, at boot and at login, what
# of the test servers (setup_test_servers) starts there now and did not in
# <before> (setup_enabled_services's lines from before the installation),
# and says so in one line; fails, naming what still starts, when any of it
# does. What was enabled before, and everything that is no test server, is
# left as it was. It runs as root, in the package step's clean-up: a trap
# handler, where a bare `return` would give the status from before the
# trap, so every return here names its status.
setup_disable_new_services() {
    local new kind name remaining system=() user=() sysv=()
    new=$(comm -13 <(printf '%s\n' "$1") <(setup_enabled_services)) || return 1
    new=$(grep -Fx -f <(printf '%s\n' "$setup_test_servers") <<<"$new") || true
    [ -n "$new" ] || return 0
    while read -r kind name; do
        case "$kind" in
        system) system+=("$name") ;;
        user) user+=("$name") ;;
        sysv) sysv+=("$name") ;;
        esac
    done <<<"$new"
    # systemctl works without a running systemd (it edits the links); it
    # also turns off the SysV links of a unit's script. Where systemd is not
    # installed, packages enabled their units through deb-systemd-helper.
    if command -v systemctl >/dev/null; then
        if ((${#system[@]})); then systemctl disable --quiet "${system[@]}" || true; fi
        if ((${#user[@]})); then systemctl --global disable --quiet "${user[@]}" || true; fi
    elif command -v deb-systemd-helper >/dev/null; then
        if ((${#system[@]})); then deb-systemd-helper disable "${system[@]}" || true; fi
        if ((${#user[@]})); then deb-systemd-helper --user disable "${user[@]}" || true; fi
    fi
    for name in "${sysv[@]}"; do
        if setup_enabled_services | grep -qx "sysv $name"; then
            update-rc.d "$name" disable >/dev/null || true
        fi
    done
    remaining=$(comm -12 <(printf '%s\n' "$new") <(setup_enabled_services)) || return 1
    if [ -n "$remaining" ]; then
        setup_fail "the packages just installed enabled services that could not be disabled and still start" \
            "at boot or login: $(setup_describe_services <<<"$remaining"); turn them off with systemctl disable" \
            "(systemctl --global disable for every user's), or update-rc.d <script> disable"
        return 1
    fi
    echo "The packages just installed had enabled services; these no longer start at boot or login:" \
        "$(setup_describe_services <<<"$new")"
}

# setup_take_lock <lock>: takes the set-up's lock without waiting and keeps
# it open in setup_lock_fd; run as root, by the package step. A missing lock
# is made complete beside its path and linked into place, so nothing at the
# path is ever opened to make it. Only a regular file of the step's own user
# is opened: a FIFO there would block the open for ever, and no other user
# can put anything in place of that file between the check and the open
# (the lock's folder is sticky, or no other user's to write). Fails with
# status 75 when another set-up holds the lock, 1 (having said why) when the
# lock cannot be used.
setup_take_lock() {
    local lock=$1 made
    if [ ! -e "$lock" ] && [ ! -L "$lock" ]; then
        if made=$(mktemp "$lock.XXXXXX" 2>/dev/null); then
            ln -T -- "$made" "$lock" 2>/dev/null || true
            rm -f "$made"
        fi
    fi
    if [ -L "$lock" ] || [ ! -f "$lock" ] || [ ! -O "$lock" ]; then
        setup_fail "the set-up's lock $lock is not a regular file of its own (a FIFO, a link, a folder or" \
            "another user's file stands there): remove it, and run this command again"
        return 1
    fi
    exec {setup_lock_fd}<"$lock" || {
        setup_fail "cannot open the set-up's lock $lock"
        return 1
    }
    if ! flock -n "$setup_lock_fd"; then return 75; fi
}

# setup_step_apt <apt-get arguments...>: apt-get, in a process group of its
# own, so that the step's trap, not the group's signals, decides what it
# gets: SIGINT, once, whatever the step got. Returns apt-get's status, or
# ends the step after a signal.
setup_step_apt() {
    local status=0
    setup_step_check
    start_group env DEBIAN_FRONTEND=noninteractive apt-get "$@" {setup_lock_fd}<&-
    setup_apt_pid=$!
    # A signal that came before apt-get had a group of its own.
    if [ -n "$setup_step_signal" ]; then kill -s INT -- "-$setup_apt_pid" 2>/dev/null || true; fi
    wait_for "$setup_apt_pid" || status=$?
    setup_apt_pid=""
    setup_step_check
    return "$status"
}

# The step's trap: keeps the first signal, and passes SIGINT on to apt-get
# while it runs (what Ctrl-C gives apt-get and dpkg at a terminal: they stop
# without leaving a package half unpacked, where SIGTERM would end dpkg in
# the middle of one). The step ends at its next check.
setup_step_caught() {
    setup_step_signal=${setup_step_signal:-$1}
    if [ -n "$setup_apt_pid" ]; then kill -s INT -- "-$setup_apt_pid" 2>/dev/null || true; fi
}

# setup_step_check: ends the step, through its clean-up, when a signal came.
setup_step_check() {
    if [ -n "$setup_step_signal" ]; then exit $((128 + $(kill -l "$setup_step_signal"))); fi
}

# setup_step_fail <message...>: ends the step, through its clean-up, with
# what failed; a command that failed because the signal sent to the step's
# group ended it, too, is no failure to report: the step ends with the
# signal.
setup_step_fail() {
    setup_step_check
    setup_fail "$@"
    exit 1
}

# setup_install_step <lock> <policy> <missing...>: the package step, run as
# one root process (through a single sudo where the command is no root's),
# in a process group of its own; install_packages sends that group SIGINT
# on any signal it gets. So nothing it does, its clean-up included, needs
# sudo again once it has started: sudo's cached password may have run out
# by the time a long install ends. Takes the lock (status 75 when another
# set-up holds it) and holds it until it ends; removes a hook or a
# temporary hook file an interrupted set-up left behind; writes the policy
# hook where none is, installs the packages and, on every way it ends,
# disables the test servers the installation enabled and removes the hook.
# A signal ends it, after that clean-up, with its status. The hook is made
# complete beside its path and linked into place, so no partial hook ever
# stands at the path, and the clean-up knows it for its own even when a
# signal came between the link and the mark. No program it starts inherits
# the lock.
setup_install_step() {
    # Every step checks its own status; the clean-up, a trap that may also
    # run when the shell ends on an error, finds what it needs in globals of
    # this process (its locals are gone by then).
    set +em
    local lock=$1 missing archive status=0
    policy=$2
    shift 2
    missing=("$@")
    new="$policy.parlane-setup-new"
    own_policy=0
    have_before=0
    before=""
    setup_step_signal=""
    setup_apt_pid=""
    trap 'setup_step_caught INT' INT
    trap 'setup_step_caught TERM' TERM
    trap 'setup_step_caught HUP' HUP
    setup_take_lock "$lock" || exit
    setup_step_check

    if setup_policy_is_own "$policy"; then
        rm -f "$policy" {setup_lock_fd}<&- ||
            setup_step_fail "could not remove $policy, left behind by an interrupted set-up: remove it as root," \
                "or every package installed from now on starts no service"
        echo "Removed $policy, left behind by an interrupted set-up"
    fi
    if [ -e "$new" ] || [ -L "$new" ]; then
        rm -f "$new" {setup_lock_fd}<&- ||
            setup_step_fail "could not remove $new, left behind by an interrupted set-up"
    fi
    ((${#missing[@]})) || exit 0

    setup_install_end() {
        local status=$?
        # The clean-up runs to its end: a signal now is the caller's to
        # answer, once this has ended.
        trap '' INT TERM HUP PIPE
        if ((have_before)); then
            setup_disable_new_services "$before" {setup_lock_fd}<&- || status=1
        fi
        if ((own_policy)) || { [ -e "$new" ] && [ ! -L "$policy" ] && [ "$policy" -ef "$new" ]; }; then
            rm -f "$policy" ||
                setup_fail "could not remove the policy hook $policy: remove it as root, or every package" \
                    "installed from now on starts no service" || status=1
        fi
        if [ -e "$new" ] || [ -L "$new" ]; then
            rm -f "$new" || setup_fail "could not remove $new: remove it as root" || status=1
        fi
        exit "$status"
    }
    trap setup_install_end EXIT
    echo "Installing: ${missing[*]}"
    before=$(setup_enabled_services) && have_before=1
    if [ ! -e "$policy" ] && [ ! -L "$policy" ]; then
        # Written with noclobber (O_EXCL: never through a link, never over a
        # file), and linked with link(2), which neither follows a link nor
        # replaces anything at the path.
        if ! (set -C && printf '%s' "$setup_policy_text" >"$new"); then
            setup_step_fail "could not write $new (installing packages needs root)"
        fi
        chmod 755 "$new" ||
            setup_step_fail "could not make $new executable"
        ln -T -- "$new" "$policy" ||
            setup_step_fail "could not put the policy hook in place at $policy"
        own_policy=1
        rm -f "$new" ||
            setup_step_fail "could not remove $new"
    fi
    # apt-get update only warns when the archive cannot be reached (the
    # install may still succeed from apt's cache), so a failed install
    # names that cause too.
    archive="check the network and the sources in /etc/apt"
    setup_step_apt update -q || status=$?
    if ((status != 0)); then
        setup_step_fail "apt-get update failed: $archive"
    fi
    setup_step_apt install -y -q --no-install-recommends "${missing[@]}" || status=$?
    if ((status != 0)); then
        setup_step_fail "apt-get could not install: ${missing[*]} (its messages are above;" \
            "\"Failed to fetch\" there means the package archive could not be reached: $archive)"
    fi
    exit 0
}

# setup_pass_on <signal>: the trap of install_packages while its step runs.
# Keeps the first signal, for the command to end with once the step has
# cleaned up, and stops the step (SIGINT to its group, which the step
# passes on to apt-get), whether the signal was sent to this process alone
# or to the whole command.
setup_pass_on() {
    setup_signal=${setup_signal:-$1}
    if [ -n "${setup_step_pid:-}" ]; then kill -s INT -- "-$setup_step_pid" 2>/dev/null || true; fi
}

# install_packages [list...]: installs the packages of the lists (default:
# the run list) that are missing. Meanwhile a policy hook keeps them from
# starting services; the hook is removed however the step ends, and the
# test servers the installation enabled to start at boot or login are
# disabled again. A hook that was there before is the system's and is left
# as it was; one an interrupted run left behind is removed. Only one
# set-up installs at a time: while another holds the lock, this one
# installs nothing and says so (with nothing to install it goes on). A
# signal (SIGINT, SIGTERM, SIGHUP), to this process or to its group, ends
# the step, after its clean-up, and then the calling shell with that
# signal. (The test of this step points PARLANE_POLICY_RC_D and
# PARLANE_SETUP_LOCK into its own folder.)
install_packages() {
    local lists=("$@") missing=() policy=${PARLANE_POLICY_RC_D:-/usr/sbin/policy-rc.d} names
    ((${#lists[@]})) || lists=("$setup_run_packages")
    names=$(setup_missing_packages "${lists[@]}") || return
    if [ -n "$names" ]; then mapfile -t missing <<<"$names"; fi
    # The quick start: nothing to install and no hook of this set-up's text.
    if ((${#missing[@]} == 0)) && ! setup_policy_is_own "$policy"; then return 0; fi

    local root=() status=0
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null; then
            if ((${#missing[@]})); then
                setup_fail "${#missing[@]} packages are missing (${missing[*]}) and installing them needs root:" \
                    "run this command as root, or install sudo" || return
            fi
            setup_fail "$policy, left behind by an interrupted set-up, keeps every package installed from now on" \
                "from starting its services, and removing it needs root: run this command as root, or install sudo" ||
                return
        fi
        # Asked here, where a terminal can answer: the step runs in a process
        # group of its own, where sudo must not ask (-n) and fails instead.
        sudo -v || setup_fail "sudo did not grant root, which installing packages needs:" \
            "run this command as root, or as a user sudo lets run any command as root" \
            "(the whole package step runs as one root process)" || return
        root=(sudo -n)
    fi
    setup_signal=""
    setup_run_step "${root[@]}" -- "$(setup_lock_path)" "$policy" "${missing[@]}" || status=$?
    if [ -n "$setup_signal" ]; then
        local signal=$setup_signal
        setup_signal=""
        setup_fail "interrupted (SIG$signal) while installing packages" || true
        kill -s "$signal" "$BASHPID"
        return $((128 + $(kill -l "$signal")))
    fi
    if ((status == 75)); then
        # The hook there, if any, is the other set-up's, in use.
        ((${#missing[@]})) || return 0
        setup_fail "another set-up is installing packages now (it holds the lock $(setup_lock_path)), so this one" \
            "installed nothing (missing: ${missing[*]}): run this command again when the other has ended"
        return
    fi
    return "$status"
}

# setup_run_step [root command...] -- <lock> <policy> <missing...>: runs
# setup_install_step in a process group of its own, as root (through the
# root command, where this is no root), and waits until it has ended, its
# clean-up included; returns its status. Leaves the signal that interrupted
# it, if one did, in setup_signal. The step starts with SIGINT, SIGTERM and
# SIGHUP at their defaults, so that it can catch them, and SIGINT reaches
# apt-get, also where this command was started with SIGINT ignored (as `&`
# does in a script).
setup_run_step() {
    local defaults=(env --default-signal=INT,TERM,HUP) command=() caller_traps status=0
    command=("${defaults[@]}")
    while [ "$1" != -- ]; do
        command+=("$1")
        shift
    done
    shift
    # sudo starts its command with the signals it found at its own start, and
    # passes on no environment.
    if ((${#command[@]} > ${#defaults[@]})); then command+=("${defaults[@]}"); fi
    if [ -n "${PARLANE_SYSTEM_CONFIG_DIR:-}" ]; then
        command+=(PARLANE_SYSTEM_CONFIG_DIR="$PARLANE_SYSTEM_CONFIG_DIR")
    fi
    caller_traps=$(trap -p INT TERM HUP)
    trap 'setup_pass_on INT' INT
    trap 'setup_pass_on TERM' TERM
    trap 'setup_pass_on HUP' HUP
    start_group "${command[@]}" bash -c 'source "$1" && shift && setup_install_step "$@"' parlane-setup-step "$setup_here/setup.sh" "$@"
    setup_step_pid=$!
    # A signal that came before the step had a group of its own.
    if [ -n "$setup_signal" ]; then kill -s INT -- "-$setup_step_pid" 2>/dev/null || true; fi
    # A trap ends `wait` early; the step goes on to its clean-up, and is
    # waited for until it has ended.
    wait_for "$setup_step_pid" || status=$?
    setup_step_pid=""
    trap - INT TERM HUP
    eval "$caller_traps"
    return "$status"
}

# configure_tree <build-dir> [cmake arguments...]
# Ninja: a build with nothing to do returns at once, and it keeps every core
# busy across targets. A tree configured earlier for another generator is
# configured anew (its objects are built once more). CMake runs through
# run_group here and in build_tree: the caller's on_exit stops it with the
# command.
configure_tree() {
    local tree=$1
    shift
    if [ -f "$tree/CMakeCache.txt" ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$tree/CMakeCache.txt"; then
        rm -rf "$tree/CMakeCache.txt" "$tree/CMakeFiles"
    fi
    run_group cmake -G Ninja -S "$setup_root" -B "$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null ||
        setup_fail "configuring $tree failed (CMake's messages are above)"
}

# build_tree <build-dir> [target...]: only the targets named, or all.
build_tree() {
    local tree=$1
    shift
    local targets=()
    if (($#)); then targets=(--target "$@"); fi
    run_group cmake --build "$tree" -j"$(nproc)" "${targets[@]}" ||
        setup_fail "building ${*:-everything} in $tree failed (the compiler's messages are above)"
}

if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
    on_exit
    build="${1:-$setup_root/build}"
    install_packages "$setup_run_packages" "$setup_test_packages"
    # Configured every time: a tree the run command configured has no
    # benchmarks yet.
    configure_tree "$build" -DPARLANE_BUILD_TESTS=ON -DPARLANE_BUILD_BENCH=ON
    build_tree "$build" "${@:2}"
fi
