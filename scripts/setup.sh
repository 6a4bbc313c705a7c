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

# What building and running Parlane and ParlaneLive needs (the run command
# installs this list only), and what the tests and the benchmarks add.
setup_run_packages="$setup_here/packages.txt"
setup_test_packages="$setup_here/packages-test.txt"

# While packages install, Debian's policy hook (exit 101) keeps them from
# starting services. This is the text of the hook the set-up writes: a hook
# that holds exactly this was left behind by an interrupted set-up and is
# its own to remove; any other hook is the system's and is never touched.
setup_policy_text='#!/bin/sh
# Written by Parlane'"'"'s set-up (scripts/setup.sh) while it installs packages,
# so that they start no service meanwhile; it removes this file when it ends.
exit 101
'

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

# setup_disable_new_services <before>: turns off, at boot and at login,
# everything that starts there now and did not in <before>
# (setup_enabled_services's lines from before the installation), and says so
# in one line; fails, naming what still starts, when any of it does.
# Services enabled before are left as they were. Uses the caller's `sudo`.
# It runs in a trap handler, where a bare `return` would give the status
# from before the trap: every return here names its status.
setup_disable_new_services() {
    local new kind name remaining system=() user=() sysv=()
    new=$(comm -13 <(printf '%s\n' "$1") <(setup_enabled_services)) || return 1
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
        if ((${#system[@]})); then "${sudo[@]}" systemctl disable --quiet "${system[@]}" || true; fi
        if ((${#user[@]})); then "${sudo[@]}" systemctl --global disable --quiet "${user[@]}" || true; fi
    elif command -v deb-systemd-helper >/dev/null; then
        if ((${#system[@]})); then "${sudo[@]}" deb-systemd-helper disable "${system[@]}" || true; fi
        if ((${#user[@]})); then "${sudo[@]}" deb-systemd-helper --user disable "${user[@]}" || true; fi
    fi
    for name in "${sysv[@]}"; do
        if setup_enabled_services | grep -qx "sysv $name"; then
            "${sudo[@]}" update-rc.d "$name" disable >/dev/null || true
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

# install_packages [list...]: installs the packages of the lists (default:
# the run list) that are missing. Meanwhile a policy hook keeps them from
# starting services; the hook is removed however the step ends (also on
# SIGINT, SIGTERM or SIGHUP), and whatever the installation enabled to start
# at boot or login is disabled again. A hook that was there before is the
# system's and is left as it was; one an interrupted run left behind is
# removed. (The test of this step points PARLANE_POLICY_RC_D into its own
# folder.)
install_packages() {
    local lists=("$@") missing=() policy=${PARLANE_POLICY_RC_D:-/usr/sbin/policy-rc.d} leftover=0 names
    ((${#lists[@]})) || lists=("$setup_run_packages")
    names=$(setup_missing_packages "${lists[@]}") || return
    if [ -n "$names" ]; then mapfile -t missing <<<"$names"; fi
    if setup_policy_is_own "$policy"; then leftover=1; fi
    ((${#missing[@]} || leftover)) || return 0

    local sudo=()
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
        sudo=(sudo)
    fi
    if ((leftover)); then
        "${sudo[@]}" rm -f "$policy" ||
            setup_fail "could not remove $policy, left behind by an interrupted set-up: remove it as root," \
                "or every package installed from now on starts no service" || return
        echo "Removed $policy, left behind by an interrupted set-up"
    fi
    ((${#missing[@]})) || return 0

    echo "Installing: ${missing[*]}"
    # Bash ends at once on SIGTERM and SIGHUP, where it waits out SIGINT:
    # this shell waits for the subshell's clean-up instead, and gets the
    # caller's own handling back afterwards.
    local caller_traps status=0
    caller_traps=$(trap -p TERM HUP)
    trap : TERM HUP
    # A subshell of its own, so that its traps leave the caller's alone. It
    # ends as the signal that interrupted it would have ended it, after the
    # clean-up, so that the caller stops there too.
    (
        own_policy=0 have_before=0 before="" signal=""
        setup_install_end() {
            local status=$?
            trap '' INT TERM HUP PIPE
            if ((have_before)); then
                setup_disable_new_services "$before" || status=1
            fi
            if ((own_policy)) && ! "${sudo[@]}" rm -f "$policy"; then
                setup_fail "could not remove the policy hook $policy: remove it as root, or every package" \
                    "installed from now on starts no service" || status=1
            fi
            if [ -n "$signal" ]; then
                setup_fail "interrupted (SIG$signal) while installing packages" || true
                trap - "$signal"
                kill -s "$signal" "$BASHPID"
            fi
            exit "$status"
        }
        trap setup_install_end EXIT
        trap 'signal=INT; exit 130' INT
        trap 'signal=TERM; exit 143' TERM
        trap 'signal=HUP; exit 129' HUP

        before=$(setup_enabled_services) && have_before=1
        # Written only where nothing is, not even a dangling link: noclobber
        # opens with O_EXCL, which neither follows a link nor truncates.
        if [ ! -e "$policy" ] && [ ! -L "$policy" ]; then
            if ! printf '%s' "$setup_policy_text" | "${sudo[@]}" bash -c 'set -C; cat >"$1"' setup "$policy"; then
                setup_fail "could not write $policy (root, or sudo, is needed to install packages)"
                exit 1
            fi
            own_policy=1
            "${sudo[@]}" chmod 755 "$policy" || {
                setup_fail "could not make $policy executable"
                exit 1
            }
        fi
        apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get)
        # apt-get update only warns when the archive cannot be reached (the
        # install may still succeed from apt's cache), so a failed install
        # names that cause too.
        archive="check the network and the sources in /etc/apt"
        if ! "${apt[@]}" update -q; then
            setup_fail "apt-get update failed: $archive"
            exit 1
        fi
        if ! "${apt[@]}" install -y -q --no-install-recommends "${missing[@]}"; then
            setup_fail "apt-get could not install: ${missing[*]} (its messages are above;" \
                "\"Failed to fetch\" there means the package archive could not be reached: $archive)"
            exit 1
        fi
        exit 0
    ) || status=$?
    trap - TERM HUP
    eval "$caller_traps"
    return "$status"
}

# configure_tree <build-dir> [cmake arguments...]
# Ninja: a build with nothing to do returns at once, and it keeps every core
# busy across targets. A tree configured earlier for another generator is
# configured anew (its objects are built once more).
configure_tree() {
    local tree=$1
    shift
    if [ -f "$tree/CMakeCache.txt" ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$tree/CMakeCache.txt"; then
        rm -rf "$tree/CMakeCache.txt" "$tree/CMakeFiles"
    fi
    cmake -G Ninja -S "$setup_root" -B "$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null ||
        setup_fail "configuring $tree failed (CMake's messages are above)"
}

# build_tree <build-dir> [target...]: only the targets named, or all.
build_tree() {
    local tree=$1
    shift
    local targets=()
    if (($#)); then targets=(--target "$@"); fi
    cmake --build "$tree" -j"$(nproc)" "${targets[@]}" ||
        setup_fail "building ${*:-everything} in $tree failed (the compiler's messages are above)"
}

if [[ "${BASH_SOURCE[0]}" == "$0" ]]; then
    build="${1:-$setup_root/build}"
    install_packages "$setup_run_packages" "$setup_test_packages"
    # Configured every time: a tree the run command configured has no
    # benchmarks yet.
    configure_tree "$build" -DPARLANE_BUILD_TESTS=ON -DPARLANE_BUILD_BENCH=ON
    build_tree "$build" "${@:2}"
fi
