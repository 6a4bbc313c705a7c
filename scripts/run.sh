#!/usr/bin/env bash
# Sets up, builds and runs Parlane, or the program PARLANE_PROGRAM names
# (ParlaneLive). It installs only what building and running the programs
# needs (scripts/packages.txt): nothing the tests or benchmarks use, no
# server. Without a display it runs on a virtual X server (Xvfb) so the
# window can still be looked at with a screenshot.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="${PARLANE_BUILD_DIR:-$root/build}"
program="${PARLANE_PROGRAM:-Parlane}"
case "$program" in
    Parlane|ParlaneLive) ;;
    *) echo "PARLANE_PROGRAM is Parlane or ParlaneLive, not $program" >&2; exit 2 ;;
esac

# shellcheck source=setup.sh
source "$here/setup.sh"
install_packages "$setup_run_packages"
# A tree configured before, by this command or by the test command, is only
# built (it configures itself again when a build file changed). A new one
# gets the benchmarks only when what they need is already installed.
if [ ! -f "$build/build.ninja" ]; then
    bench=OFF
    missing=$(setup_missing_packages "$setup_test_packages")
    if [ -z "$missing" ]; then bench=ON; fi
    configure_tree "$build" -DPARLANE_BUILD_BENCH="$bench"
fi
build_tree "$build" "$program"

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$build/bin/$program" "$@"
fi
exec "$build/bin/$program" "$@"
