#!/usr/bin/env bash
# Sets up, builds and runs Parlane, or the program PARLANE_PROGRAM names
# (ParlaneLive). It installs only what building and running the programs
# needs (scripts/packages.txt): nothing the tests or benchmarks use, no
# server. Without a display it runs on a virtual X server (Xvfb) of its own,
# so the window can still be looked at with a screenshot.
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

# Without a display the program runs on a virtual X server of its own. The
# command's end, however it comes (the program's, Ctrl-C, `kill` of the
# command or its group, a closed terminal), ends the program, then the
# server, and removes their folder.
display_dir=""
xvfb_pid=""
stop_display() {
    stop_group "$xvfb_pid"
    if [ -n "$display_dir" ]; then rm -rf "$display_dir"; fi
}
on_exit stop_display

# start_display: starts Xvfb on a display number it picks itself
# (-displayfd: it writes the number once it accepts clients) and exports
# DISPLAY and XAUTHORITY. Only a client with the cookie, kept in a folder
# of this user's alone, may connect. The server reads the cookie when it
# starts, whatever display its entry names; the clients' entry names the
# display.
start_display() {
    local cookie n=""
    display_dir=$(mktemp -d "${TMPDIR:-/tmp}/parlane-display.XXXXXX")
    export XAUTHORITY="$display_dir/Xauthority"
    cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
    xauth -q -f "$XAUTHORITY" add :0 . "$cookie" || setup_fail "xauth could not write $XAUTHORITY" || return
    start_group Xvfb -displayfd 3 -auth "$XAUTHORITY" -screen 0 1920x1080x24 -nolisten tcp \
        3>"$display_dir/display" >"$display_dir/xvfb.log" 2>&1
    xvfb_pid=$!
    if wait_until_ready "$xvfb_pid" 100 test -s "$display_dir/display"; then
        n=$(head -n 1 "$display_dir/display")
    fi
    if [ -z "$n" ]; then
        cat "$display_dir/xvfb.log" >&2
        setup_fail "the virtual X server (Xvfb) did not start; its messages are above"
        return
    fi
    xauth -q -f "$XAUTHORITY" add ":$n" . "$cookie" || setup_fail "xauth could not write $XAUTHORITY" || return
    export DISPLAY=":$n"
}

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
    start_display
    run_group "$build/bin/$program" "$@"
    exit
fi
exec "$build/bin/$program" "$@"
