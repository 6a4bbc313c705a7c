#!/usr/bin/env bash
# Installs every Debian package the project needs and builds it.
# Idempotent: packages already present are not fetched again.
#   scripts/setup.sh [build-dir]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="${1:-$root/build}"

mapfile -t packages < <(grep -v '^\s*\(#\|$\)' "$here/packages.txt")
missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
if ((${#missing[@]})); then
    sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    echo "Installing: ${missing[*]}"
    # Packages such as rabbitmq-server and pulseaudio would start their
    # system services on installation; the tests start private instances of
    # their own, so Debian's policy hook keeps those from starting meanwhile.
    policy=/usr/sbin/policy-rc.d
    own_policy=0
    if [ ! -e "$policy" ]; then
        printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
        $sudo chmod 755 "$policy"
        own_policy=1
    fi
    status=0
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q &&
        $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
            "${missing[@]}" || status=$?
    if [ "$own_policy" = 1 ]; then $sudo rm -f "$policy"; fi
    if [ "$status" != 0 ]; then exit "$status"; fi
fi

# PARLANE_BUILD_BENCH=OFF leaves the benchmark programs out (the test command
# does so on small machines, where every minute of the build counts).
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPARLANE_BUILD_BENCH="${PARLANE_BUILD_BENCH:-ON}" >/dev/null
cmake --build "$build" -j"$(nproc)"
