#!/usr/bin/env bash
# Installs every Debian package the project needs and builds it.
# Idempotent: packages already present are not fetched again.
#   scripts/setup.sh [build-dir [target...]]
# Without targets it builds everything, the benchmarks included. Sourced (as
# scripts/test.sh does), it only defines the three steps.
set -euo pipefail

setup_here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
setup_root="$(cd "$setup_here/.." && pwd)"

install_packages() {
    local packages installed missing=() p
    mapfile -t packages < <(grep -v '^\s*\(#\|$\)' "$setup_here/packages.txt")
    # One query for all of them: the run command starts at once when nothing
    # is missing.
    installed=" $(dpkg-query -W -f='${Package}:${Status}\n' "${packages[@]}" 2>/dev/null |
        sed -n 's/:install ok installed$//p' | tr '\n' ' ')"
    for p in "${packages[@]}"; do
        if [[ "$installed" != *" $p "* ]]; then missing+=("$p"); fi
    done
    ((${#missing[@]})) || return 0
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    echo "Installing: ${missing[*]}"
    # Packages such as rabbitmq-server and pulseaudio would start their
    # system services on installation; the tests start private instances of
    # their own, so Debian's policy hook keeps those from starting meanwhile.
    local policy=/usr/sbin/policy-rc.d own_policy=0 status=0
    if [ ! -e "$policy" ]; then
        printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
        $sudo chmod 755 "$policy"
        own_policy=1
    fi
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q &&
        $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
            "${missing[@]}" || status=$?
    if [ "$own_policy" = 1 ]; then $sudo rm -f "$policy"; fi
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
    cmake -G Ninja -S "$setup_root" -B "$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}

# build_tree <build-dir> [target...]: only the targets named, or all.
build_tree() {
    local tree=$1
    shift
    if (($#)); then
        cmake --build "$tree" -j"$(nproc)" --target "$@"
    else
        cmake --build "$tree" -j"$(nproc)"
    fi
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
