#!/usr/bin/env bash
# Sets up, builds and runs Parlane, or the program PARLANE_PROGRAM names
# (ParlaneLive). Without a display it runs on a virtual X server (Xvfb) so
# the window can still be looked at with a screenshot.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="${PARLANE_BUILD_DIR:-$root/build}"
program="${PARLANE_PROGRAM:-Parlane}"
case "$program" in
    Parlane|ParlaneLive) ;;
    *) echo "PARLANE_PROGRAM is Parlane or ParlaneLive, not $program" >&2; exit 2 ;;
esac

"$here/setup.sh" "$build" "$program"

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$build/bin/$program" "$@"
fi
exec "$build/bin/$program" "$@"
