#!/usr/bin/env bash
# Sets up, builds and runs every test. Starts what the tests need for the
# duration of the run: a virtual X server for the tests that need real
# windows, a private PulseAudio server for the audio tests and a private
# RabbitMQ (web-STOMP on 127.0.0.1) for the live client's broker test.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="${PARLANE_BUILD_DIR:-$root/build}"

# On a machine of fewer than four cores the benchmarks are not built and each
# fuzz target runs for less time, so that the whole command stays well inside
# half an hour there.
small=0
if [ "$(nproc)" -lt 4 ]; then small=1; fi
if [ "$small" = 1 ]; then export PARLANE_BUILD_BENCH=OFF; fi
fuzz_seconds=20
if [ "$small" = 1 ]; then fuzz_seconds=5; fi

"$here/setup.sh" "$build"

# shellcheck source=test-services.sh
source "$here/test-services.sh"
# Set first, so that whatever did start is stopped when a later one fails.
trap stop_test_services EXIT
start_test_services

# The sanitizer build: clang with ASan + UBSan, the fuzz targets (label fuzz,
# each for a bounded time) and the suite (label asan; the few tests that
# cannot run there say why where they are defined).
# PARLANE_SKIP_SANITIZE=1 leaves it out of a quick local run.
if [ "${PARLANE_SKIP_SANITIZE:-0}" != 1 ]; then
    san="${PARLANE_SAN_BUILD_DIR:-$root/build-san}"
    CC=clang CXX=clang++ cmake -S "$root" -B "$san" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DPARLANE_SANITIZE=ON -DPARLANE_BUILD_BENCH=OFF -DPARLANE_FUZZ_SECONDS="$fuzz_seconds" >/dev/null
    cmake --build "$san" --target parlane_sanitized -j"$(nproc)"
    if (cd "$san" && ctest -N -L 'asan|fuzz' | grep -q 'Total Tests: [1-9]'); then
        (cd "$san" && ctest --output-on-failure -j"$(nproc)" -L 'asan|fuzz')
    fi
fi

cd "$build"
ctest --output-on-failure -j"$(nproc)" "$@"
