#!/usr/bin/env bash
# Installs every Debian package the project needs and builds it.
# Idempotent: packages already present are not fetched again.
#   scripts/setup.sh [build-dir [target...]]
# Without targets it builds everything, the benchmarks included. Sourced (as
# scripts/test.sh does), it only defines the three steps.
set -euo pipefail

setup_here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
setup_root="$(cd "$setup_here/.." && pwd)"

# Every step below checks its own status and says what failed: the test
# command calls these functions where `set -e` does not apply (phase ... ||),
# so nothing here may rely on it.

# setup_fail <message...>: says what failed, on standard error, and fails.
setup_fail() {
    echo "setup: $*" >&2
    return 1
}

install_packages() {
    local list="$setup_here/packages.txt" packages=() missing=() p query
    [ -f "$list" ] || setup_fail "$list is missing" || return
    mapfile -t packages < <(grep -v '^\s*\(#\|$\)' "$list")
    command -v dpkg-query >/dev/null ||
        setup_fail "dpkg-query not found: the set-up installs Debian packages and needs Debian 12" || return
    # One query for all of them: the run command starts at once when nothing
    # is missing. dpkg-query exits 1 when any package is not installed (the
    # usual answer on a fresh machine), so its status says nothing here; its
    # output lists the packages it knows, installed or not.
    query=$(dpkg-query -W -f='${Package}:${Status}\n' "${packages[@]}" 2>/dev/null) || true
    local installed
    installed=" $(sed -n 's/:install ok installed$//p' <<<"$query" | tr '\n' ' ')"
    for p in "${packages[@]}"; do
        if [[ "$installed" != *" $p "* ]]; then missing+=("$p"); fi
    done
    ((${#missing[@]})) || return 0
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null ||
            setup_fail "${#missing[@]} packages are missing (${missing[*]}) and installing them needs root:" \
                "run this command as root, or install sudo" || return
        sudo=(sudo)
    fi
    echo "Installing: ${missing[*]}"
    # Packages such as rabbitmq-server and pulseaudio would start their
    # system services on installation; the tests start private instances of
    # their own, so Debian's policy hook keeps those from starting meanwhile.
    # (The test of this step points PARLANE_POLICY_RC_D into its own folder.)
    local policy=${PARLANE_POLICY_RC_D:-/usr/sbin/policy-rc.d} own_policy=0 status=0
    if [ ! -e "$policy" ]; then
        if printf '#!/bin/sh\nexit 101\n' | "${sudo[@]}" tee "$policy" >/dev/null &&
            "${sudo[@]}" chmod 755 "$policy"; then
            own_policy=1
        else
            setup_fail "could not write $policy (root, or sudo, is needed to install packages)" || return
        fi
    fi
    local apt=("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get)
    # apt-get update only warns when the archive cannot be reached (the
    # install may still succeed from apt's cache), so a failed install names
    # that cause too.
    local archive="check the network and the sources in /etc/apt"
    if ! "${apt[@]}" update -q; then
        setup_fail "apt-get update failed: $archive" || status=$?
    elif ! "${apt[@]}" install -y -q --no-install-recommends "${missing[@]}"; then
        setup_fail "apt-get could not install: ${missing[*]} (its messages are above;" \
            "\"Failed to fetch\" there means the package archive could not be reached: $archive)" || status=$?
    fi
    if [ "$own_policy" = 1 ]; then "${sudo[@]}" rm -f "$policy"; fi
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
    install_packages
    # A configured tree configures itself again when a build file changed.
    if [ ! -f "$build/build.ninja" ]; then
        configure_tree "$build" -DPARLANE_BUILD_BENCH=ON
    fi
    build_tree "$build" "${@:2}"
fi
