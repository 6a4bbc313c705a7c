#!/usr/bin/env bash
# Sets up, builds and runs every test. Starts what the tests need for the
# duration of the run: a virtual X server for the tests that need real
# windows, and a private PulseAudio server for the audio tests.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="${PARLANE_BUILD_DIR:-$root/build}"

"$here/setup.sh" "$build"

# shellcheck source=test-services.sh
source "$here/test-services.sh"
start_test_services
trap stop_test_services EXIT

cd "$build"
ctest --output-on-failure -j"$(nproc)" "$@"
