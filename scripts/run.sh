#!/usr/bin/env bash
# Sets up, builds and runs Parlane. Without a display it runs on a virtual
# X server (Xvfb) so the window can still be looked at with a screenshot.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="${PARLANE_BUILD_DIR:-$root/build}"

"$here/setup.sh" "$build"

if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1920x1080x24" "$build/bin/Parlane" "$@"
fi
exec "$build/bin/Parlane" "$@"
