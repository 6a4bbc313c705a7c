#!/usr/bin/env bash
# Sets up, builds and runs every test: installs both package lists (what the
# programs need, and what the tests and benchmarks add). Starts what the
# tests need for the duration of the run: a private D-Bus session bus, a
# virtual X server for the tests that need real windows, a private
# PulseAudio server for the audio tests and a private RabbitMQ (web-STOMP on
# 127.0.0.1) for the live client's broker test.
# At the end it prints the wall time of each phase.
#   scripts/test.sh [ctest arguments for the regular tree...]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="${PARLANE_BUILD_DIR:-$root/build}"
san="${PARLANE_SAN_BUILD_DIR:-$root/build-san}"

# shellcheck source=setup.sh
source "$here/setup.sh"
# shellcheck source=test-services.sh
source "$here/test-services.sh"

phase_names=()
phase_seconds=()
command_start=$SECONDS
# phase <name> <command...>: runs the command and keeps its wall time. The
# command runs where `set -e` does not apply, so the functions called here
# check their own steps; a step that fails is named on standard error.
phase() {
    local name=$1 start=$SECONDS status=0
    shift
    echo "== $name"
    "$@" || status=$?
    phase_names+=("$name")
    phase_seconds+=($((SECONDS - start)))
    if [ "$status" != 0 ]; then echo "test.sh: the step \"$name\" failed (status $status)" >&2; fi
    return "$status"
}
print_phases() {
    local i
    echo
    echo "Wall time of each phase (s):"
    for i in "${!phase_names[@]}"; do
        printf '  %-40s %6d\n' "${phase_names[$i]}" "${phase_seconds[$i]}"
    done
    printf '  %-40s %6d\n' "total" $((SECONDS - command_start))
}

# run_ctest <tree> <ctest arguments...>: the tree's scratch folder (TMPDIR of
# its tests) starts empty. ctest and its tests run in a process group of
# their own, which the command's end stops however it ends.
run_ctest() {
    local tree=$1
    shift
    rm -rf "$tree/test-tmp"
    mkdir -p "$tree/test-tmp" || return
    run_group run_in_folder "$tree" ctest --output-on-failure -j"$(nproc)" "$@"
}

# On a machine of fewer than four cores each fuzz target runs for less time
# and the benchmarks are left to their own command (README), so that the
# whole command stays well inside 20 minutes there.
small=0
if [ "$(nproc)" -lt 4 ]; then small=1; fi
fuzz_seconds=20
regular_targets=(parlane_tests)
if [ "$small" = 1 ]; then
    fuzz_seconds=3
else
    regular_targets+=(parlane_bench)
fi

# However the command ends (also on Ctrl-C, SIGTERM or SIGHUP, a closed
# terminal, or several of them at once), what it runs ends with it: ctest or
# a build in the foreground (on_exit stops it), the background build and the
# test services.
regular_pid=""
finish() {
    stop_group "$regular_pid"
    stop_test_services
    print_phases
}
on_exit finish

phase "packages" install_packages "$setup_run_packages" "$setup_test_packages"
# Tests and benchmarks named: a tree the run command configured may have
# left the benchmarks out.
phase "configure (regular)" configure_tree "$build" -DPARLANE_BUILD_TESTS=ON -DPARLANE_BUILD_BENCH=ON

# PARLANE_SKIP_SANITIZE=1 leaves the sanitizer build out of a quick local run.
if [ "${PARLANE_SKIP_SANITIZE:-0}" = 1 ]; then
    phase "build (regular)" build_tree "$build" "${regular_targets[@]}"
    phase "test services" start_test_services
    phase "ctest (regular)" run_ctest "$build" "$@"
    exit 0
fi

# The sanitizer build: clang with ASan + UBSan, the fuzz targets (label fuzz,
# each for a bounded time) and the suite (label asan; the few tests that
# cannot run there say why where they are defined). It is built first; its
# suite then runs while the regular tree builds: much of a suite's time goes
# to waiting (time-outs, audio in real time, one test at a time on the
# shared sound server), and the build fills that time. The build runs at a
# lower priority, so the tests get the processor whenever they want it. The
# two suites never run at once: they share the test services.
phase "configure (sanitizer)" configure_tree "$san" \
    -DCMAKE_CXX_COMPILER=clang++ -DPARLANE_SANITIZE=ON \
    -DPARLANE_BUILD_BENCH=OFF -DPARLANE_FUZZ_SECONDS="$fuzz_seconds"
phase "build (sanitizer)" build_tree "$san" parlane_sanitized
phase "test services" start_test_services

regular_log="$build/build-regular.log"
build_regular() {
    local start=$SECONDS status=0
    nice -n 10 cmake --build "$build" -j"$(nproc)" --target "${regular_targets[@]}" \
        >"$regular_log" 2>&1 || status=$?
    echo "$status $((SECONDS - start))" >"$regular_log.status"
}
start_group build_regular
regular_pid=$!
san_rc=0
phase "ctest (sanitizer: asan, fuzz) + regular build" run_ctest "$san" -L 'asan|fuzz' || san_rc=$?

build_rc() {
    wait_for "$regular_pid" || true
    regular_pid=""
    local status seconds
    read -r status seconds <"$regular_log.status" || {
        echo "the regular build left no status behind (its log: $regular_log)" >&2
        return 1
    }
    phase_names+=("  (regular build alone, alongside)")
    phase_seconds+=("$seconds")
    if [ "$status" != 0 ]; then cat "$regular_log"; else tail -n 1 "$regular_log"; fi
    return "$status"
}
phase "regular build after the sanitizer suite" build_rc
phase "ctest (regular)" run_ctest "$build" "$@"
if [ "$san_rc" != 0 ]; then
    echo "The sanitizer suite failed (its output is above)." >&2
    exit "$san_rc"
fi
